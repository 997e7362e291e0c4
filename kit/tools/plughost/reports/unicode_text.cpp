#include "tools/plughost/reports/unicode_text.h"

#include <windows.h>

#include <cwchar>

namespace plughost {
namespace {

std::wstring Widen(UINT codePage, const char* bytes, std::size_t size) {
  if (size == 0) return {};
  const int units = MultiByteToWideChar(codePage, 0, bytes, static_cast<int>(size), nullptr, 0);
  std::wstring text(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(codePage, 0, bytes, static_cast<int>(size), text.data(), units);
  return text;
}

}  // namespace

std::string ToUtf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size,
                      nullptr, nullptr);
  return bytes;
}

std::wstring FromUtf8(const std::string& bytes) {
  return Widen(CP_UTF8, bytes.data(), bytes.size());
}

std::wstring FromBytes(const char* bytes, std::size_t size) { return Widen(CP_ACP, bytes, size); }

std::wstring Visible(const std::wstring& text, std::size_t longest) {
  std::wstring shown;
  std::size_t at = 0;
  for (; at < text.size() && shown.size() < longest; ++at) {
    const wchar_t unit = text[at];
    const bool high = unit >= 0xD800 && unit < 0xDC00;
    const bool low = unit >= 0xDC00 && unit < 0xE000;
    if (high && at + 1 < text.size() && text[at + 1] >= 0xDC00 && text[at + 1] < 0xE000) {
      shown += unit;
      shown += text[++at];
    } else if (high || low || unit == 0xFFFE || unit == 0xFFFF) {
      shown += L'\xFFFD';
    } else if (unit < 0x20 || (unit >= 0x7F && unit < 0xA0)) {
      wchar_t code[8];
      swprintf(code, 8, L"\\x%02X", static_cast<unsigned>(unit));
      shown += code;
    } else {
      shown += unit;
    }
  }
  return at < text.size() ? shown + L"..." : shown;
}

}  // namespace plughost
