/*
 * Converts through the Windows code page calls, each used twice: once with no buffer to learn the
 * size, then again to fill a string of just that size.
 */
#include "tools/plughost/reports/unicode_text.h"

#include <windows.h>

namespace plughost {
namespace {

std::wstring Widen(UINT codePage, const char* bytes, std::size_t size) {
  // The Windows call treats a length of 0 as an error, so empty input is answered before it;
  // ToUtf8 does the same.
  if (size == 0) return {};
  const int units = MultiByteToWideChar(codePage, 0, bytes, static_cast<int>(size), nullptr, 0);
  std::wstring text(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(codePage, 0, bytes, static_cast<int>(size), text.data(), units);
  return text;
}

}  // namespace

std::string ToUtf8(const std::wstring& text) {
  if (text.empty()) return {};
  // The length is passed explicitly, so embedded nulls are converted too and no terminator is
  // counted in the size.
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

}  // namespace plughost
