// Text between UTF-16, UTF-8 and the process's code page. Text made fit for
// one line of plughost's output is the text floor's Printable
// (text/printable.h).
#pragma once

#include <cstddef>
#include <string>

namespace plughost {

std::wstring FromUtf8(const std::string& bytes);
std::string ToUtf8(const std::wstring& text);
std::wstring FromBytes(const char* bytes, std::size_t size);  // the process's code page

}  // namespace plughost
