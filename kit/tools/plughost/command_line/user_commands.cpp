#include "tools/plughost/command_line/user_commands.h"

#include <windows.h>

#include "tools/plughost/call/calls.h"
#include "tools/plughost/call/plugin_commands.h"
#include "tools/plughost/command_line/command_calls.h"
#include "tools/plughost/command_line/exit_codes.h"
#include "tools/plughost/command_line/options.h"
#include "tools/plughost/reports/console.h"
#include "tools/plughost/reports/result_files.h"
#include "tools/plughost/reports/unicode_text.h"
#include "tools/plughost/run/check.h"
#include "tools/plughost/run/step_table.h"
#include "tools/plughost/worker/worker_child.h"
#include "tools/plughost/worker/worker_parent.h"

#ifndef PLUGHOST_VERSION
#define PLUGHOST_VERSION "0"
#endif

namespace plughost {
namespace {

CheckOptions CheckOptionsOf(const CommandLine& parsed) {
  CheckOptions options;
  options.level = parsed.level;
  options.timeout = parsed.timeout;
  options.stepTimeout = parsed.stepTimeout;
  options.runTimeout = parsed.runTimeout;
  // Without --seed, a new one each run; it is printed, and replays the run.
  options.seed = parsed.hasSeed
                     ? parsed.seed
                     : static_cast<std::uint32_t>(GetTickCount() ^ (GetCurrentProcessId() << 16));
  options.json = parsed.json;
  options.junit = parsed.junit;
  options.requests = parsed.requests.empty() ? L"" : FullPath(parsed.requests);
  options.steps = parsed.steps;
  return options;
}

int Pack(const CommandLine& command) {
  if (!ArgumentsArriveAsTyped(command.arguments, command.lossy, command.allowEmpty)) return kUsage;
  const HostString packed = PackArguments(command.arguments);
  Out(HostText(packed.get()) + L"\n");
  return kOk;
}

int Unpack() {
  // Standard input is taken exactly: a line break may belong to the last
  // item. Only when a final line break is all that makes the text malformed
  // is it dropped, as the one echo adds.
  const std::wstring input = ReadInput();
  HostString host = ToBstr(input);
  CheckedReply reply = ReadReply(host.get());
  if (!reply.check.wellFormed && !input.empty() && input.back() == L'\n') {
    std::wstring trimmed = input.substr(0, input.size() - 1);
    if (!trimmed.empty() && trimmed.back() == L'\r') trimmed.pop_back();
    HostString trimmedHost = ToBstr(trimmed);
    CheckedReply trimmedReply = ReadReply(trimmedHost.get());
    if (trimmedReply.check.wellFormed) {
      host = std::move(trimmedHost);
      reply = std::move(trimmedReply);
    }
  }
  PrintItems(reply.items, nullptr, 0);
  if (!reply.check.wellFormed) {
    Error(L"plughost: " + Malformed(L"the input", host.get(), reply.check) +
          L" (items shown as a plugin reads them)\n");
    return kMalformedReply;
  }
  return kOk;
}

int Usage() {
  Error(CommandsUsage());
  return kUsage;
}

}  // namespace

int RunCommand(const std::vector<std::wstring>& words) {
  if (words.empty()) return Usage();
  const std::wstring& name = words[0];
  const std::vector<std::wstring> rest(words.begin() + 1, words.end());
  // No earlier run's result file survives this one, whatever follows: a
  // refused command line leaves none behind to be read as its result.
  for (const std::wstring& path : ResultFilesNamed(rest)) RemoveEarlierResult(path);
  if (name == L"--help" || name == L"-h" || name == L"help") {
    Out(HelpText());
    return kOk;
  }
  if (name == L"--version") {
    Out(L"plughost " + FromUtf8(PLUGHOST_VERSION) + L"\n");
    return kOk;
  }
  const CommandSpec* command = CommandNamed(name);
  if (command == nullptr) return Usage();

  CommandLine parsed;
  const int status = ParseCommandLine(command->kind, rest, WindowsParseSeams(), &parsed);
  if (status != kOk) {
    Error(L"plughost: " + parsed.problem + L"\n");
    Error(UsageOf(command->kind));
    // Result files named before the refusal still say what happened.
    return command->kind == CommandKind::kCheck
               ? CheckRefused(parsed.path, CheckOptionsOf(parsed), status, parsed.problem)
               : status;
  }
  switch (command->kind) {
    case CommandKind::kPack:
      return Pack(parsed);
    case CommandKind::kUnpack:
      return Unpack();
    case CommandKind::kCheck:
      if (parsed.list) {
        Out(StepList());
        return kOk;
      }
      return Check(FullPath(parsed.path), parsed.path, CheckOptionsOf(parsed));
    default:
      break;
  }
  if (!ArgumentsArriveAsTyped(parsed.arguments, parsed.lossy, parsed.allowEmpty)) return kUsage;
  if (parsed.inProcess) {
    // For a debugger: the calls here, unwatched by any parent.
    CallInThisProcess();
    return MakeCalls(parsed);
  }
  // The calls run in a worker, which says everything itself.
  const double limit =
      command->kind == CommandKind::kBench ? parsed.timeout + parsed.seconds * 4 : parsed.timeout;
  return RunWorker(WorkerWords(parsed), limit, parsed.path, true).exitCode;
}

}  // namespace plughost
