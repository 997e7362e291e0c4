// plughost: calls a plugin the way its host application does, for people
// writing plugins with this five-export interface. Run plughost --help.
//
// Every command that calls into a plugin runs the calls in a worker, a child
// plughost, so that a plugin that crashes or hangs is reported in a line and
// plughost itself never goes down with it. The worker is entered only by its
// own first word, before any option is read; a person's words never reach it.
#include <string>
#include <vector>

#include "tools/plughost/command_line/user_commands.h"
#include "tools/plughost/command_line/worker_commands.h"

int wmain(int argc, wchar_t** argv) {
  std::vector<std::wstring> words(argv + 1, argv + argc);
  if (plughost::IsWorkerEntry(words)) return plughost::RunAsWorker(std::move(words));
  return plughost::RunCommand(words);
}
