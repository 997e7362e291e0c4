// Unicode text in and out: the console's own wide calls when attached to one,
// UTF-8 through pipes and files; in a worker, plughost's own output goes on
// its channel instead.
#pragma once

#include <string>

namespace plughost {

enum class Stream { kOut, kError };

void Write(Stream stream, const std::wstring& text);
inline void Out(const std::wstring& text) { Write(Stream::kOut, text); }
inline void Error(const std::wstring& text) { Write(Stream::kError, text); }

// All of standard input as text.
std::wstring ReadInput();

}  // namespace plughost
