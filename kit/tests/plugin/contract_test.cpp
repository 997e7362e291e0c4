// What every plugin of this interface owes its host, whatever its behaviour:
// Action answers every request, hostile ones included, with a well-formed
// packed list, quickly, from any thread, never reading the slot's old content
// and never writing through a null slot. Runs unchanged on a generated plugin.
#include <windows.h>
// After windows.h, which it needs.
#include <gtest/gtest.h>
#include <oleauto.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "plugin/plugin_abi.h"
#include "tests/plugin/loaded_plugin.h"
#include "text/field_text.h"
#include "text/host_text.h"
#include "text/packed_list_check.h"

namespace packplug {
namespace {

using ActionContract = LoadedAction;

// Why a reply is not a well-formed packed list, or "" when it is.
std::string Malformation(const std::wstring& reply) {
  if (reply == L"(null)") return "a null reply";
  const NarrowString narrow = NarrowFromWide(reply.c_str());
  const PackedListCheck check = CheckPackedList(narrow.View());
  return check.wellFormed ? "" : "at byte " + std::to_string(check.offset) + ", " + check.problem;
}

// Requests a host may send, well-formed or not.
std::vector<std::wstring> HostileRequests() {
  std::vector<std::wstring> requests = {L"", L"0000000000", L"0000000001", L"0000000002"};
  const wchar_t* const numbers[] = {
      L"2147483647", L"2147483648", L"4294967295", L"9999999999", L"-214748364",      L"-000000001",
      L"-000000010", L"-000000021", L"-000000100", L"+-00000001", L" \t\n\v\f\r0001", L"abcdefghij",
      L"          ", L"0000000000", L"0000000001", L"0000000003",
  };
  for (const wchar_t* count : numbers) {
    for (const wchar_t* length : numbers) {
      requests.push_back(std::wstring(count) + length + L"abc" + L"0000000001z");
    }
  }
  const std::wstring whole = L"0000000003" + FieldText<wchar_t>(1) + L"a" + FieldText<wchar_t>(2) +
                             L"bb" + FieldText<wchar_t>(3) + L"ccc";
  for (std::size_t cut = 0; cut <= whole.size(); ++cut) requests.push_back(whole.substr(0, cut));
  requests.push_back(L"0000000001" + FieldText<wchar_t>(3) + L"a\xD800" + L"b");
  requests.push_back(L"0000000001" + FieldText<wchar_t>(16 << 20) + std::wstring(16 << 20, L'M'));
  return requests;
}

TEST_F(ActionContract, AnswersEveryRequestWithAWellFormedList) {
  EXPECT_EQ(Malformation(Call(nullptr)), "") << "a null request";
  const std::vector<std::wstring> requests = HostileRequests();
  for (std::size_t index = 0; index < requests.size(); ++index) {
    EXPECT_EQ(Malformation(Call(requests[index].c_str())), "") << "request " << index;
  }
  EXPECT_EQ(action_(0, 0, L"0000000000", nullptr), 0);  // no slot, no crash
}

TEST_F(ActionContract, EveryThreadGetsTheAnswerOneThreadGets) {
  std::vector<std::wstring> requests;
  std::vector<std::wstring> expected;
  for (int index = 0; index < 32; ++index) {
    const std::wstring item = L"request " + std::to_wstring(index);
    requests.push_back(L"0000000001" + FieldText<wchar_t>(static_cast<std::uint32_t>(item.size())) +
                       item);
    expected.push_back(Call(requests.back().c_str()));
    ASSERT_EQ(Malformation(expected.back()), "");
  }
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int thread = 0; thread < 8; ++thread) {
    threads.emplace_back([&, thread] {
      for (int call = 0; call < 250; ++call) {
        const std::size_t index = static_cast<std::size_t>(thread * 7 + call) % requests.size();
        if (Call(requests[index].c_str()) != expected[index]) ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace packplug
