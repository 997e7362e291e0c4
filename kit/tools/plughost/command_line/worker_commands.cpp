/*
 * Tells a worker's command line from a user's and runs it in this process. The flag word is taken
 * off first; the words left are either one step of a check or a command parsed with the same
 * parser as a user's. Apart from the refusal when the flag or the words after it are lacking, each
 * path ends in FinishAsWorker, which does not return.
 */
#include "tools/plughost/command_line/worker_commands.h"

#include <cwchar>

#include "tools/plughost/channel/channel_records.h"
#include "tools/plughost/command_line/command_calls.h"
#include "tools/plughost/command_line/exit_codes.h"
#include "tools/plughost/command_line/options.h"
#include "tools/plughost/reports/console.h"
#include "tools/plughost/run/check_steps.h"
#include "tools/plughost/worker/worker_child.h"

namespace plughost {

bool IsWorkerEntry(const std::vector<std::wstring>& words) {
  return !words.empty() && words[0] == kWorkerFlag;
}

int RunAsWorker(std::vector<std::wstring> words) {
  if (!TakeWorkerFlag(&words) || words.empty()) {
    // Not started by plughost: no channel of a parent's.
    Error(L"plughost: " + std::wstring(kWorkerFlag) +
          L" starts one of plughost's own workers, and only plughost starts them\n" +
          CommandsUsage());
    return kUsage;
  }
  const std::wstring name = words[0];
  const std::vector<std::wstring> rest(words.begin() + 1, words.end());
  // The words are the step, a path, the seed in decimal and optionally the requests; with another
  // count they fall through to the command lookup.
  if (name == L"check-step" && (rest.size() == 3 || rest.size() == 4)) {
    const auto seed = static_cast<std::uint32_t>(std::wcstoul(rest[2].c_str(), nullptr, 10));
    const std::wstring requests = rest.size() == 4 ? rest[3] : L"";
    FinishAsWorker([&] { return CheckStep(rest[0], FullPath(rest[1]), seed, requests); });
  }
  const CommandSpec* command = CommandNamed(name);
  CommandLine parsed;
  // The parent parsed these words already: a refusal here is its fault.
  if (command == nullptr ||
      ParseCommandLine(command->kind, rest, WindowsParseSeams(), &parsed) != kOk) {
    FinishAsWorker([&] {
      Error(L"plughost: the worker was given words it cannot run: " + parsed.problem + L"\n");
      return static_cast<int>(kOwnFailure);
    });
  }
  FinishAsWorker([&] { return MakeCalls(parsed); });
}

}  // namespace plughost
