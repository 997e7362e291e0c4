// A strict reading of a packed list, for tools that want to know whether a
// text is exactly what the writer makes, and where it breaks when not. The
// plugin's own reader never rejects a text; this is for people checking one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "text/narrow_string.h"

namespace packplug {

struct PackedListCheck {
  bool wellFormed = false;
  std::int32_t count = 0;  // items announced, when the count field reads
  std::size_t offset = 0;  // where the text breaks, when it does
  std::string problem;     // what is wrong there, in a sentence
};

// Well-formed: a count field of ten digits, then exactly that many items, each
// a length field of ten digits and that many bytes, none empty, and nothing
// after the last. Numbers above 2147483647 do not fit the format.
PackedListCheck CheckPackedList(ByteView text);

}  // namespace packplug
