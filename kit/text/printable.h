// Text shown as one line shows it, whoever wrote it, for tools and tests
// that print a plugin's text: printable characters as they are, a backslash
// as \\, control characters (C0, DEL and C1) as \xNN, and past `longest`
// characters cut, with "..." after. The plugin itself uses none of it.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace packplug {

template <typename Char>
std::basic_string<Char> Printable(const std::basic_string<Char>& text,
                                  std::size_t longest = std::basic_string<Char>::npos) {
  std::basic_string<Char> shown;
  std::size_t at = 0;
  for (; at < text.size() && at < longest; ++at) {
    // As unsigned, so that a narrow text's bytes above 0x7F are not negative.
    const unsigned long unit = sizeof(Char) == 1 ? static_cast<unsigned char>(text[at])
                                                 : static_cast<unsigned long>(text[at]);
    if (unit < 0x20 || (unit >= 0x7F && unit < 0xA0) || (sizeof(Char) == 1 && unit >= 0x80)) {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02lX", unit);
      shown.append(code, code + 4);
    } else {
      if (unit == '\\') shown += static_cast<Char>('\\');
      shown += text[at];
    }
  }
  if (at < text.size()) shown.append(3, static_cast<Char>('.'));
  return shown;
}

}  // namespace packplug
