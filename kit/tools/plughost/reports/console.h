// Unicode text in and out: the console's own wide calls when attached to one,
// UTF-8 through pipes and files; or to a sink (a worker sends plughost's
// own output to its parent).
#pragma once

#include <string>

namespace plughost {

enum class Stream { kOut, kError };

// Where plughost's own output goes instead of the standard handles; null
// for the standard handles.
using OutputSink = void (*)(Stream stream, const std::wstring& text);
void SetOutputSink(OutputSink sink);

void Write(Stream stream, const std::wstring& text);
inline void Out(const std::wstring& text) { Write(Stream::kOut, text); }
inline void Error(const std::wstring& text) { Write(Stream::kError, text); }

// All of standard input as text.
std::wstring ReadInput();

}  // namespace plughost
