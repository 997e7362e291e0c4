// Unicode text in and out: the console's own wide calls when attached to one,
// UTF-8 through pipes and files.
#pragma once

#include <string>

namespace plughost {

enum class Stream { kOut, kError };

void Write(Stream stream, const std::wstring& text);
inline void Out(const std::wstring& text) { Write(Stream::kOut, text); }
inline void Error(const std::wstring& text) { Write(Stream::kError, text); }

// All of standard input as text.
std::wstring ReadInput();

// Conversions between UTF-8 and UTF-16.
std::wstring FromUtf8(const std::string& bytes);
std::string ToUtf8(const std::wstring& text);
std::wstring FromBytes(const char* bytes, std::size_t size);  // the process's code page

// Text as one line shows it, whoever wrote it: control characters as \xNN,
// an unpaired surrogate (or a noncharacter U+FFFE, U+FFFF) as U+FFFD, and
// past `longest` units cut, with "..." after. JSON and XML 1.0 can carry the
// result as it is.
std::wstring Visible(const std::wstring& text, std::size_t longest);

}  // namespace plughost
