// Calls into a plugin run in a worker: a child plughost process in a job
// object of its own, so that a plugin that crashes, hangs, ends the process
// or its thread, or starts processes of its own is reported as one line and
// never takes plughost down or outlives the step.
//
// The worker reports on a pipe inherited for that alone, in sealed records
// (channel_records.h); its standard output and error are the plugin's: pipes
// that the worker reads after each call, to warn naming the call, and that
// are shown as the plugin's output. A worker's report counts only when it
// ends with its own last word and then exits with the status that word gave.
#pragma once

#include <string>
#include <vector>

#include "tools/plughost/channel/channel_records.h"

namespace plughost {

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
  // The worker's time on the busy clock (tools/host/busy_clock.h).
  double busySeconds = 0;
};
// Runs plughost with `arguments` as a worker and waits for it. A call that
// goes on past `seconds`, a run of calls in which no call returns for as
// long, or a worker that goes on past `lifeSeconds` (when above 0) ends the
// worker and every process started from it. Each is counted on a busy clock
// (tools/host/busy_clock.h): the processor time of the worker's threads and
// the time in which none of them ran, so that a busy machine reaches none of
// them; the wall time only against a ceiling five times as far; `what` names the plugin. With
// `relay`, the worker's output and the plugin's are shown as they come, and how it ended, if it did
// not end as it should, as a "plughost: " line.
// A single call that keeps its caller waiting past `waitSeconds` (when above
// 0), none of the worker's threads running, is ended too: a host's thread
// would be stopped for as long.
WorkerResult RunWorker(const std::vector<std::wstring>& arguments, double seconds,
                       const std::wstring& what, bool relay, double lifeSeconds = 0,
                       double waitSeconds = 0);

}  // namespace plughost
