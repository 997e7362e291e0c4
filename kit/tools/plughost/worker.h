// Calls into a plugin run in a worker: a child plughost process in a job
// object of its own, so that a plugin that crashes, hangs, ends the process
// or its thread, or starts processes of its own is reported as one line and
// never takes plughost down or outlives the step.
//
// The worker reports on a pipe inherited for that alone (see report.h); its
// standard output and error are the plugin's, captured and shown as such.
// A worker's report counts only when it ends with its own last word and then
// exits with the status that word gave.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tools/plughost/report.h"

namespace plughost {

// The parent's side.
struct CheckLine {
  Outcome outcome = Outcome::kOk;
  std::wstring text;
};
struct WorkerResult {
  // The worker's status when it ended with its last word; otherwise kFault
  // (a crash, abort()), kHang (ended at the time limit) or kEnded.
  int exitCode = 0;
  std::vector<CheckLine> results;
  // How the worker ended, when not with its last word: one line.
  std::wstring ended;
  // The worker's own output, when not relayed.
  std::wstring output;
  // Whether the worker was ended at `lifeSeconds`, and what it was calling.
  bool overran = false;
  std::wstring calling;
};
// Runs plughost with `arguments` as a worker and waits for it. A call (or run
// of calls) that goes on past `seconds`, or a worker that goes on past
// `lifeSeconds` (when above 0), ends the worker and every process started
// from it; `what` names the plugin. With `relay`, the worker's output and the
// plugin's are shown as they come, and how it ended, if it did not end as it
// should, as a "plughost: " line.
WorkerResult RunWorker(const std::vector<std::wstring>& arguments, double seconds,
                       const std::wstring& what, bool relay, double lifeSeconds = 0);

// The worker's side. Whether this process is a worker (its first arguments
// say so and name its channel), with those arguments removed; a worker's
// faults are reported from then on.
bool TakeWorkerFlag(std::vector<std::wstring>* arguments);

// Runs `body` on a thread of its own and ends the worker with its result,
// saying so on the channel. When the thread ends without finishing (the
// plugin ended it), that is reported instead.
[[noreturn]] void FinishAsWorker(const std::function<int()>& body);

// Marks the start of a call into the plugin (or, when not `single`, of a run
// of calls), for the lines that name what hung or crashed.
void Calling(const std::wstring& what, bool single = true);
// Whether this is a thread of plughost's that calls the plugin, for telling
// the plugin's own threads apart in a fault report; a thread that a step
// starts to make calls says so first.
bool IsCallingThread();
void CallFromThisThread();

// The description of the exception, if one was raised inside the plugin while
// it was being loaded (its DllMain), or "".
std::string FaultWhileLoading();
// Brackets loading the plugin, so that a fault in its DllMain is kept.
void LoadingPlugin(bool loading);
// Puts back plughost's unhandled-exception filter; false when the plugin had
// replaced it.
bool RestoreFaultFilter();

}  // namespace plughost
