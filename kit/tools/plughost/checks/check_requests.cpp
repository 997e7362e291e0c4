#include "tools/plughost/checks/check_requests.h"

#include <cwchar>
#include <iterator>

#include "tools/plughost/checks/seeded_random.h"

namespace plughost {

std::vector<NamedRequest> SeededHostileRequests(std::uint32_t seed, int count) {
  SeededRandom random(seed);
  const wchar_t* const numbers[] = {L"2147483647", L"-000000001", L"0000000000", L"-214748364",
                                    L"9999999999", L"+000000003", L"00000000 3", L"0x00000010"};
  std::vector<NamedRequest> requests;
  for (int index = 0; index < count; ++index) {
    std::vector<std::wstring> items;
    const std::uint32_t itemCount = 1 + random.Below(5);
    for (std::uint32_t item = 0; item < itemCount; ++item) {
      items.push_back(std::wstring(1 + random.Below(40), static_cast<wchar_t>(L'a' + item)));
    }
    std::wstring text = Packed(items);
    switch (random.Below(4)) {
      case 0: {  // one field replaced
        const std::size_t fields = 1 + itemCount;
        std::size_t field = random.Below(static_cast<std::uint32_t>(fields));
        std::size_t at = 0;
        for (std::size_t skip = 0; skip < field; ++skip) {
          const std::size_t length =
              skip == 0 ? 0 : std::wcstoul(text.substr(at, 10).c_str(), nullptr, 10);
          at += 10 + length;
        }
        if (at + 10 <= text.size()) {
          text.replace(at, 10, numbers[random.Below(std::size(numbers))]);
        }
        break;
      }
      case 1:  // cut short
        text.resize(random.Below(static_cast<std::uint32_t>(text.size())));
        break;
      case 2:  // a count past the items
        text.replace(0, 10, numbers[random.Below(2)]);
        break;
      default:  // bytes that are not digits where digits belong
        text.insert(random.Below(static_cast<std::uint32_t>(text.size())), L"-x-");
        break;
    }
    std::wstring shown = text.substr(0, 40);
    requests.push_back({L"seeded hostile request " + std::to_wstring(index + 1) + L" (\"" + shown +
                            (text.size() > 40 ? L"..." : L"") + L"\")",
                        text});
  }
  return requests;
}

}  // namespace plughost
