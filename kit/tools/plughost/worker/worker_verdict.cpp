#include "tools/plughost/worker/worker_verdict.h"

#include <cwchar>

#include "tools/plughost/command_line/exit_codes.h"
#include "tools/plughost/run/timing.h"

namespace plughost {

const wchar_t* SystemEnding(std::uint32_t status) {
  switch (status) {
    case 0xC0000409:  // STATUS_STACK_BUFFER_OVERRUN
      return L"by a fast fail (status 0xC0000409: a stack buffer overrun found by the compiler's "
             L"stack check, or another __fastfail)";
    case 0xC0000374:  // STATUS_HEAP_CORRUPTION
      return L"for heap corruption (status 0xC0000374: the system heap found a block freed twice "
             L"or written past its end)";
    default:
      return nullptr;
  }
}

WorkerVerdict JudgeWorker(const WorkerEnding& ending) {
  WorkerVerdict verdict;
  const std::wstring& calling = ending.calling;
  const int exitStatus = static_cast<int>(ending.exitStatus);
  if (ending.overran) {
    verdict.exitCode = kHang;
    verdict.ended = L"the worker did not finish within " + Duration(ending.lifeSeconds) +
                    L" s; ended during " + calling;
  } else if (ending.waited) {
    verdict.exitCode = kHang;
    verdict.ended = calling + L" kept its caller waiting past " + Duration(ending.waitSeconds) +
                    L" s, none of the worker's threads running (asleep or blocked); ended";
  } else if (ending.timedOut) {
    verdict.exitCode = kHang;
    verdict.ended =
        calling +
        (ending.callingSingle ? L" did not return within " : L" made no progress within ") +
        (ending.pastCeiling ? Duration(ending.seconds * ending.wallCeiling) + L" s of wall time, " +
                                  Duration(ending.wallCeiling) + L" times its limit; ended"
                            : Duration(ending.seconds) + L" s; ended");
  } else if (ending.garbled) {
    verdict.exitCode = kEnded;
    verdict.ended =
        L"the worker's result channel carried something plughost did not write (during " + calling +
        L")";
  } else if (ending.lastWord && exitStatus == ending.lastWordStatus) {
    verdict.exitCode = ending.lastWordStatus;
  } else if (ending.endedEarly && exitStatus == ending.earlyStatus) {
    verdict.exitCode = ending.earlyStatus;
    verdict.ended = ending.earlyHow;
  } else if (ending.lastWord) {
    verdict.exitCode = kEnded;
    verdict.ended = L"the worker ended with status " + std::to_wstring(ending.exitStatus) +
                    L" after it had reported " + std::to_wstring(ending.lastWordStatus) +
                    L": the plugin ended the process";
  } else if (const wchar_t* cause = SystemEnding(ending.exitStatus)) {
    // Ended by the system, which runs no handler of the worker's.
    verdict.exitCode = kFault;
    verdict.ended = L"the process was ended " + std::wstring(cause) + L" during " + calling;
  } else {
    verdict.exitCode = kEnded;
    wchar_t status[16];
    std::swprintf(status, 16, ending.exitStatus > 0xFFFF ? L"0x%08lX" : L"%lu",
                  static_cast<unsigned long>(ending.exitStatus));
    verdict.ended =
        L"the plugin ended the process with status " + std::wstring(status) + L" during " + calling;
  }
  return verdict;
}

}  // namespace plughost
