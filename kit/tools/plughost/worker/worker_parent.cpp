#include "tools/plughost/worker/worker_parent.h"

#include <windows.h>

#include <memory>
#include <mutex>

#include "tools/plughost/command_line/exit_codes.h"
#include "tools/plughost/reports/console.h"
#include "tools/plughost/worker/worker_start.h"
#include "tools/plughost/worker/worker_verdict.h"
#include "tools/plughost/worker/worker_watch.h"

namespace plughost {

WorkerResult RunWorker(const std::vector<std::wstring>& arguments, double seconds,
                       const std::wstring& what, bool relay, double lifeSeconds,
                       double waitSeconds) {
  WorkerResult result;
  // Start.
  StartedWorker worker;
  if (const std::wstring cannot = StartWorker(arguments, &worker); !cannot.empty()) {
    // plughost's own failure, not the plugin's.
    result.exitCode = kOwnFailure;
    result.ended = cannot;
    if (relay) Error(L"plughost: " + result.ended + L"\n");
    return result;
  }
  auto heard = std::make_shared<Heard>();
  heard->relay = relay;
  PipeReader channelLines(worker.channelReader.release(),
                          [heard](const std::string& line) { heard->Take(line); });

  // Watch.
  const Watched watched =
      WatchWorker(worker.child.get(), worker.processId, worker.childThread.get(), *heard,
                  WatchLimits{seconds, lifeSeconds, waitSeconds});
  result.busySeconds = watched.busySeconds;
  if (watched.timedOut || watched.overran) {
    TerminateJobObject(worker.job.get(), kHang);
    WaitForSingleObject(worker.child.get(), 5000);
  }
  DWORD exitCode = 0;
  GetExitCodeProcess(worker.child.get(), &exitCode);
  channelLines.Finish(5000);
  // Whatever the plugin started ends with the step.
  TerminateJobObject(worker.job.get(), kHang);

  // Verdict: from what the parent saw, never from what the worker printed.
  std::lock_guard<std::mutex> hold(heard->lock);
  // Shown as the plugin's, never read for results.
  heard->pluginOutput.Add(worker.output.Left());
  heard->pluginOutput.Finish();
  heard->pluginError.Add(worker.error.Left());
  heard->pluginError.Finish();
  result.results = heard->results;
  result.output = heard->output;
  result.calling = heard->calling.empty() ? L"loading " + what : heard->calling;
  result.overran = watched.overran;
  WorkerEnding ending;
  ending.overran = watched.overran;
  ending.waited = watched.waited;
  ending.timedOut = watched.timedOut;
  ending.pastCeiling = watched.pastCeiling;
  ending.seconds = seconds;
  ending.lifeSeconds = lifeSeconds;
  ending.waitSeconds = waitSeconds;
  ending.wallCeiling = kWallCeiling;
  ending.garbled = heard->garbled;
  ending.lastWord = heard->ended;
  ending.lastWordStatus = heard->endStatus;
  ending.endedEarly = heard->endedEarly;
  ending.earlyStatus = heard->earlyStatus;
  ending.earlyHow = heard->earlyHow;
  ending.callingSingle = heard->callingSingle;
  ending.calling = result.calling;
  ending.exitStatus = exitCode;
  const WorkerVerdict verdict = JudgeWorker(ending);
  result.exitCode = verdict.exitCode;
  result.ended = verdict.ended;
  if (relay && !result.ended.empty()) Error(L"plughost: " + result.ended + L"\n");
  return result;
}

}  // namespace plughost
