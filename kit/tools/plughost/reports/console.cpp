/*
 * Picks a route for each piece of text. A sink set through SetOutputSink takes output first;
 * without one, a console handle gets wide characters, and a pipe or file gets UTF-8 bytes. Input
 * makes the same choice between console and bytes.
 */
#include "tools/plughost/reports/console.h"

#include <windows.h>

#include <atomic>
#include <cstdio>

#include "tools/plughost/reports/unicode_text.h"

namespace plughost {
namespace {

std::atomic<OutputSink> g_sink{nullptr};

bool IsConsole(HANDLE handle) {
  // GetConsoleMode fails for a pipe, a file or a missing handle, so its result alone tells a
  // console from the rest.
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

void SetOutputSink(OutputSink sink) { g_sink = sink; }

void Write(Stream stream, const std::wstring& text) {
  if (const OutputSink sink = g_sink) {
    sink(stream, text);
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
  // Bytes are gathered whole before decoding, because a read may end in the middle of a UTF-8
  // sequence.
  std::string bytes;
  char buffer[65536];
  DWORD read = 0;
  while (ReadFile(handle, buffer, sizeof buffer, &read, nullptr) && read > 0) {
    bytes.append(buffer, read);
  }
  return FromUtf8(bytes);
}

}  // namespace plughost
