// Text between UTF-16, UTF-8 and the process's code page, and text made fit
// for one line of plughost's output.
#pragma once

#include <cstddef>
#include <string>

namespace plughost {

std::wstring FromUtf8(const std::string& bytes);
std::string ToUtf8(const std::wstring& text);
std::wstring FromBytes(const char* bytes, std::size_t size);  // the process's code page

// Text as one line shows it, whoever wrote it: control characters as \xNN,
// an unpaired surrogate (or a noncharacter U+FFFE, U+FFFF) as U+FFFD, and
// past `longest` units cut, with "..." after. JSON and XML 1.0 can carry the
// result as it is.
std::wstring Visible(const std::wstring& text, std::size_t longest);

}  // namespace plughost
