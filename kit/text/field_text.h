// A packed list's field as a standard string, for tests and tools that build
// packed text by hand, a host's UTF-16 request among them. The plugin itself
// writes fields with WriteField and uses no standard containers.
#pragma once

#include <cstdint>
#include <string>

#include "text/packed_list.h"

namespace packplug {

// "%010d" of a value from 0 to 2147483647: FieldText<wchar_t>(3) is
// L"0000000003".
template <typename Char = char>
std::basic_string<Char> FieldText(std::uint32_t value) {
  char field[kFieldWidth];
  WriteField(field, value);
  return std::basic_string<Char>(field, field + kFieldWidth);
}

}  // namespace packplug
