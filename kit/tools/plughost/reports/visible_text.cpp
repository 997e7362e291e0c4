// Visible (unicode_text.h): the same on every system.
#include <cwchar>

#include "tools/plughost/reports/unicode_text.h"

namespace plughost {

// The limit is tested before each character, so a pair, an escape such as \x07 or the closing dots
// may carry the result a little past it.
std::wstring Visible(const std::wstring& text, std::size_t longest) {
  std::wstring shown;
  std::size_t at = 0;
  for (; at < text.size() && shown.size() < longest; ++at) {
    const wchar_t unit = text[at];
    const bool high = unit >= 0xD800 && unit < 0xDC00;
    const bool low = unit >= 0xDC00 && unit < 0xE000;
    // A whole surrogate pair is copied in one step, so the limit cannot split it; a half on its
    // own becomes U+FFFD below.
    if (high && at + 1 < text.size() && text[at + 1] >= 0xDC00 && text[at + 1] < 0xE000) {
      shown += unit;
      shown += text[++at];
    } else if (high || low || unit == 0xFFFE || unit == 0xFFFF) {
      shown += L'\xFFFD';
    } else if (unit < 0x20 || (unit >= 0x7F && unit < 0xA0)) {
      wchar_t code[8];
      std::swprintf(code, 8, L"\\x%02X", static_cast<unsigned>(unit));
      shown += code;
    } else {
      shown += unit;
    }
  }
  return at < text.size() ? shown + L"..." : shown;
}

}  // namespace plughost
