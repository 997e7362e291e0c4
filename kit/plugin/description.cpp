#include "plugin/description.h"

#include <cstddef>
#include <cstdint>

#include "text/packed_list.h"

namespace packplug {

namespace {

// The items are fixed when the plugin is built, and plain ASCII, which no
// code page reads differently, so their packed form is worked out once, by
// the compiler, with the writer's layout.
constexpr std::size_t LengthOf(const char* text) {
  std::size_t length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

constexpr std::size_t PackedLength() {
  std::size_t total = kFieldWidth;
  for (const char* item : kDescriptionItems) total += kFieldWidth + LengthOf(item);
  return total;
}

struct PackedText {
  char bytes[PackedLength() + 1];
};

constexpr PackedText Pack() {
  PackedText packed{};
  char* out = WriteField(packed.bytes, 7);
  for (const char* item : kDescriptionItems) {
    out = WriteField(out, static_cast<std::uint32_t>(LengthOf(item)));
    for (const char* byte = item; *byte != '\0'; ++byte) *out++ = *byte;
  }
  return packed;
}

constexpr PackedText kPackedDescription = Pack();

}  // namespace

ByteView PackedDescription() { return {kPackedDescription.bytes, PackedLength()}; }

}  // namespace packplug
