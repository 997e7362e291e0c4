#include "plugin/description.h"

#include <cstddef>

namespace pellomark {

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
  std::size_t total = 10;
  for (const char* item : kDescriptionItems) total += 10 + LengthOf(item);
  return total;
}

struct PackedText {
  char bytes[PackedLength() + 1];
};

constexpr char* WriteField(char* out, std::size_t value) {
  for (int digit = 9; digit >= 0; --digit) {
    out[digit] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return out + 10;
}

constexpr PackedText Pack() {
  PackedText packed{};
  char* out = WriteField(packed.bytes, 7);
  for (const char* item : kDescriptionItems) {
    out = WriteField(out, LengthOf(item));
    for (const char* byte = item; *byte != '\0'; ++byte) *out++ = *byte;
  }
  return packed;
}

constexpr PackedText kPackedDescription = Pack();

}  // namespace

ByteView PackedDescription() { return {kPackedDescription.bytes, PackedLength()}; }

}  // namespace pellomark
