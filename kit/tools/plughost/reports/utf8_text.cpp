// unicode_text.h's conversions where there is no Windows (the native tests):
// wchar_t holds UTF-32 there, and the "process's code page" is Latin-1.
#include <cstdint>

#include "tools/plughost/reports/unicode_text.h"

namespace plughost {

// Writes one to four bytes for each code point, the lead byte telling how many. For example,
// U+20AC is below 0x10000 and becomes E2 82 AC.
std::string ToUtf8(const std::wstring& text) {
  std::string bytes;
  for (const wchar_t unit : text) {
    auto code = static_cast<std::uint32_t>(unit);
    // Surrogates and values past the end of Unicode have no UTF-8 form, so U+FFFD stands in for
    // them.
    if (code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) code = 0xFFFD;
    if (code < 0x80) {
      bytes += static_cast<char>(code);
    } else if (code < 0x800) {
      bytes += static_cast<char>(0xC0 | code >> 6);
      bytes += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      bytes += static_cast<char>(0xE0 | code >> 12);
      bytes += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      bytes += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      bytes += static_cast<char>(0xF0 | code >> 18);
      bytes += static_cast<char>(0x80 | (code >> 12 & 0x3F));
      bytes += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      bytes += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return bytes;
}

std::wstring FromUtf8(const std::string& bytes) {
  std::wstring text;
  for (std::size_t at = 0; at < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    // The top bits of the lead byte give the length: 0xE2 >> 4 is 14, so 3 bytes. A continuation
    // byte such as 0x82 fits no case and gives 0.
    const std::size_t length = lead < 0x80       ? 1
                               : lead >> 5 == 6  ? 2
                               : lead >> 4 == 14 ? 3
                               : lead >> 3 == 30 ? 4
                                                 : 0;
    // Length 0 also falls to the last mask, but its code is never used because valid is false
    // below.
    std::uint32_t code = length == 1   ? lead
                         : length == 2 ? lead & 0x1Fu
                         : length == 3 ? lead & 0x0Fu
                                       : lead & 0x07u;
    // The length is tested against the end first, so the loop cannot read past a sequence cut
    // short.
    bool valid = length != 0 && at + length <= bytes.size();
    for (std::size_t next = 1; valid && next < length; ++next) {
      const auto unit = static_cast<unsigned char>(bytes[at + next]);
      valid = (unit & 0xC0) == 0x80;
      code = code << 6 | (unit & 0x3Fu);
    }
    text += valid ? static_cast<wchar_t>(code) : L'\xFFFD';
    // After a bad sequence only one byte is skipped, so good text behind it survives: the bytes E2
    // 41 give U+FFFD and then A.
    at += valid ? length : 1;
  }
  return text;
}

// Latin-1 bytes equal their code points, so 0xE9 becomes U+00E9. The step through unsigned char
// keeps bytes from 0x80 up from turning negative.
std::wstring FromBytes(const char* bytes, std::size_t size) {
  std::wstring text;
  for (std::size_t at = 0; at < size; ++at)
    text += static_cast<wchar_t>(static_cast<unsigned char>(bytes[at]));
  return text;
}

}  // namespace plughost
