/*
 * Moves text between the program's UTF-16 strings and its standard streams, and makes untrusted
 * text printable. Write picks one of three routes in order: the worker's channel if open, the
 * console's wide call, or UTF-8 bytes to a pipe or file. ReadInput makes the same choice between
 * console and bytes.
 */
#include "tools/plughost/console.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <vector>

#include "tools/plughost/report.h"

namespace plughost {
namespace {

std::wstring Widen(UINT codePage, const char* bytes, std::size_t size) {
  // Windows refuses a zero length, so empty input returns early. Otherwise the first call only
  // measures and the second fills a string of exactly that many units.
  if (size == 0) return {};
  const int units = MultiByteToWideChar(codePage, 0, bytes, static_cast<int>(size), nullptr, 0);
  std::wstring text(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(codePage, 0, bytes, static_cast<int>(size), text.data(), units);
  return text;
}

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

void Write(Stream stream, const std::wstring& text) {
  // A worker's output travels on its channel, apart from the plugin's.
  if (channel::IsOpen()) {
    channel::Output(stream == Stream::kError, text);
    return;
  }
  const HANDLE handle = GetStdHandle(stream == Stream::kOut ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (IsConsole(handle)) {
    DWORD written = 0;
    WriteConsoleW(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    return;
  }
  const std::string bytes = ToUtf8(text);
  std::FILE* file = stream == Stream::kOut ? stdout : stderr;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fflush(file);
}

std::wstring ReadInput() {
  const HANDLE handle = GetStdHandle(STD_INPUT_HANDLE);
  if (IsConsole(handle)) {
    std::wstring text;
    wchar_t buffer[4096];
    DWORD read = 0;
    while (ReadConsoleW(handle, buffer, 4096, &read, nullptr) && read > 0) {
      text.append(buffer, read);
    }
    return text;
  }
  std::string bytes;
  char buffer[65536];
  DWORD read = 0;
  // The bytes are gathered whole before decoding, so a UTF-8 sequence split between two reads is
  // still decoded as one character.
  while (ReadFile(handle, buffer, sizeof buffer, &read, nullptr) && read > 0) {
    bytes.append(buffer, read);
  }
  return FromUtf8(bytes);
}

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

// The limit is tested before each character, and a pair or a \xNN code is never cut, so the result
// can pass `longest` by up to three units before the dots. With `longest` 4, "abc" and an escape
// character give "abc\x1B", seven units and no dots, because no text is left over.
std::wstring Visible(const std::wstring& text, std::size_t longest) {
  std::wstring shown;
  std::size_t at = 0;
  for (; at < text.size() && shown.size() < longest; ++at) {
    const wchar_t unit = text[at];
    const bool high = unit >= 0xD800 && unit < 0xDC00;
    const bool low = unit >= 0xDC00 && unit < 0xE000;
    // A valid pair is copied together, and the extra step of `at` keeps its second half from being
    // taken for an unpaired one.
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
