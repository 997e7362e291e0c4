// A plugin's text as one line shows it, whoever wrote it, for tools and
// tests that print it: control characters (C0, DEL, C1) as \xNN, and past
// `longest` characters cut, with "..." after. Narrow text is bytes in a code
// page not known here, so a byte above 0x7F is shown as \xNN too; in UTF-16
// an unpaired surrogate (or a noncharacter U+FFFE, U+FFFF) is shown as
// U+FFFD. JSON and XML 1.0 can carry the result as it is. The plugin itself
// uses none of it.
//
//   Printable(text)             the same kind of text as `text`
//   Printable<wchar_t>(bytes)   narrow text shown in a wide string
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <type_traits>

namespace packplug {

template <typename Out = void, typename Char>
std::basic_string<std::conditional_t<std::is_void<Out>::value, Char, Out>> Printable(
    const std::basic_string<Char>& text, std::size_t longest = std::string::npos) {
  using Shown = std::conditional_t<std::is_void<Out>::value, Char, Out>;
  static_assert(sizeof(Char) == 1 || sizeof(Shown) > 1, "wide text is shown in wide text");
  constexpr bool kNarrow = sizeof(Char) == 1;
  std::basic_string<Shown> shown;
  std::size_t at = 0;
  for (; at < text.size() && shown.size() < longest; ++at) {
    // As unsigned, so that a narrow text's bytes above 0x7F are not negative.
    const unsigned long unit =
        kNarrow ? static_cast<unsigned char>(text[at]) : static_cast<unsigned long>(text[at]);
    const bool high = !kNarrow && unit >= 0xD800 && unit < 0xDC00;
    const bool low = !kNarrow && unit >= 0xDC00 && unit < 0xE000;
    if (high && at + 1 < text.size() && static_cast<unsigned long>(text[at + 1]) >= 0xDC00 &&
        static_cast<unsigned long>(text[at + 1]) < 0xE000) {
      shown += static_cast<Shown>(text[at]);
      shown += static_cast<Shown>(text[++at]);
    } else if (high || low || (!kNarrow && (unit == 0xFFFE || unit == 0xFFFF))) {
      shown += static_cast<Shown>(0xFFFD);
    } else if (unit < 0x20 || (unit >= 0x7F && (kNarrow || unit < 0xA0))) {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02lX", unit);
      shown.append(code, code + 4);
    } else {
      shown += static_cast<Shown>(text[at]);
    }
  }
  if (at < text.size()) shown.append(3, static_cast<Shown>('.'));
  return shown;
}

}  // namespace packplug
