// A number as a report line shows it in hex: "0x27F".
#pragma once

#include <cstdint>
#include <cwchar>
#include <string>

namespace packplug {

inline std::wstring Hex(std::uint32_t value) {
  wchar_t text[12];
  std::swprintf(text, 12, L"0x%X", static_cast<unsigned>(value));
  return text;
}

}  // namespace packplug
