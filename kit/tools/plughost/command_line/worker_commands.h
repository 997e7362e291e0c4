// plughost as its own worker: the entry a parent starts it by (a first word
// no user command has), checked before anything else reads the words.
#pragma once

#include <string>
#include <vector>

namespace plughost {

// Whether `words` (argv without the program) start a worker.
bool IsWorkerEntry(const std::vector<std::wstring>& words);

// Runs as the worker those words describe; ends the process.
int RunAsWorker(std::vector<std::wstring> words);

}  // namespace plughost
