// The packed-list reader on any text: no crash, cost in proportion to the
// text whatever it announces, and every item as the reading rules give it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/text/reference_reader.h"
#include "text/packed_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto* bytes = reinterpret_cast<const char*>(data);
  const std::string packed(bytes, strnlen(bytes, size));  // a text ends at its first zero
  const packplug::UnpackedList list = packplug::UnpackList(packplug::NarrowString(packed.c_str()));
  // The rules followed item by item: only affordable for the first items.
  const packplug::ReferenceList reference = packplug::ReferenceUnpack(packed, 200);
  if (list.Count() != reference.count) std::abort();
  for (std::size_t index = 0; index < reference.items.size(); ++index) {
    const packplug::ByteView item = list.ItemView(static_cast<std::int64_t>(index));
    if (std::string(item.data, item.size) != reference.items[index]) std::abort();
  }
  // Every other index answers at once, however many the count announces.
  if (list.Count() > 0) {
    const packplug::ByteView last = list.ItemView(list.Count() - 1);
    if (last.size > packed.size()) std::abort();
  }
  return 0;
}
