// plughost's commands as a person types them (its own worker is reached only
// through worker_commands.h, never from here).
#pragma once

#include <string>
#include <vector>

namespace plughost {

// Runs the command `words` name (argv without the program); gives the exit code.
int RunCommand(const std::vector<std::wstring>& words);

}  // namespace plughost
