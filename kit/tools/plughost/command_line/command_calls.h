// What plughost's commands share, whether a worker makes their calls or
// plughost itself does (--in-process): the full path of what was named,
// arguments refused that would not arrive as typed, and the calls of info,
// action and bench.
#pragma once

#include <string>
#include <vector>

#include "tools/plughost/command_line/options.h"

namespace plughost {

std::wstring FullPath(const std::wstring& path);

// The parser's seams on Windows.
ParseSeams WindowsParseSeams();

// Refuses, with a line, arguments that would not arrive as typed.
bool ArgumentsArriveAsTyped(const std::vector<std::wstring>& arguments, bool lossy,
                            bool allowEmpty);

// Makes info's, action's or bench's calls into the plugin, here.
int MakeCalls(const CommandLine& command);

}  // namespace plughost
