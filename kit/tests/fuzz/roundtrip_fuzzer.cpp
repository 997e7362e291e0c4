// Writer and reader together: what the writer packs, the reader gives back,
// byte for byte, for any list of non-empty items.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "text/packed_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Items are the non-empty runs between zero bytes, which no item can hold.
  std::vector<std::string> items;
  std::string current;
  for (std::size_t at = 0; at <= size; ++at) {
    if (at == size || data[at] == 0) {
      if (!current.empty()) items.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[at]));
    }
  }
  std::vector<packplug::ByteView> views;
  for (const std::string& item : items) views.emplace_back(item.data(), item.size());
  const packplug::UnpackedList list =
      packplug::UnpackList(packplug::PackList(views.data(), views.size()));
  if (list.Count() != static_cast<std::int32_t>(items.size())) std::abort();
  for (std::size_t index = 0; index < items.size(); ++index) {
    const packplug::ByteView item = list.ItemView(static_cast<std::int64_t>(index));
    if (std::string(item.data, item.size) != items[index]) std::abort();
  }
  return 0;
}
