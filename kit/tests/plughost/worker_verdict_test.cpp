// The verdict on a worker, for each way one can end: with its last word and
// the status it named, crashed (a handler's word), ended by the system, its
// channel forged, hung, or ended with no result. Only what the parent saw
// decides it.
#include "tools/plughost/worker/worker_verdict.h"

#include <gtest/gtest.h>

#include <string>

#include "tools/plughost/command_line/exit_codes.h"

namespace {

using plughost::JudgeWorker;
using plughost::WorkerEnding;

// Fills in worker endings by hand, passes each one to JudgeWorker, and compares the exit code and
// the line that come back with those in a table. Each ending starts here, as a single call to WHAT
// with a limit of 3 seconds, and the test then sets the fields that tell one way of ending from
// another. Some endings are copies of an earlier one with a field or two changed, so an edit to
// the earlier one carries into them.
WorkerEnding Calling(const wchar_t* what) {
  WorkerEnding ending;
  ending.calling = what;
  ending.callingSingle = true;
  ending.seconds = 3;
  return ending;
}

TEST(WorkerVerdict, EachWayAWorkerEndsHasItsCodeAndLine) {
  struct Case {
    const char* what;
    WorkerEnding ending;
    int exitCode;
    std::wstring ended;
  };
  WorkerEnding finished = Calling(L"Action");
  finished.lastWord = true;
  finished.lastWordStatus = plughost::kCheckFailed;
  finished.exitStatus = plughost::kCheckFailed;

  // The handler's word counts because earlyStatus and exitStatus agree, and the expected line is
  // then earlyHow unchanged.
  WorkerEnding crashed = Calling(L"Action");
  crashed.endedEarly = true;
  crashed.earlyStatus = plughost::kFault;
  crashed.earlyHow = L"Action crashed: exception 0xC0000005";
  crashed.exitStatus = plughost::kFault;

  // A handler's word does not count when the status is another.
  WorkerEnding crashedThenOther = crashed;
  crashedThenOther.exitStatus = 0;

  // With no word and no flag set, the exit status alone decides: 0xC0000409 is judged a fault,
  // while the 0 of noResult below is judged kEnded.
  WorkerEnding fastFail = Calling(L"Info");
  fastFail.exitStatus = 0xC0000409;

  // All but garbled is as in finished, so a garbled channel must outweigh a last word whose status
  // matches.
  WorkerEnding forged = finished;
  forged.garbled = true;

  WorkerEnding hung = Calling(L"Action");
  hung.timedOut = true;
  hung.exitStatus = plughost::kHang;

  WorkerEnding noProgress = hung;
  noProgress.callingSingle = false;
  noProgress.calling = L"the long run";

  // The limit stays 3 s, so the ceiling in the expected line is 5 times 3, 15 s.
  WorkerEnding pastCeiling = hung;
  pastCeiling.pastCeiling = true;

  // The expected line takes its 5 s from waitSeconds, not the 3 s of the call's limit.
  WorkerEnding waited = Calling(L"OnLoad");
  waited.timedOut = true;
  waited.waited = true;
  waited.waitSeconds = 5;

  // No exit status is set here, yet kHang is expected: overran settles the code.
  WorkerEnding overran = Calling(L"Action");
  overran.overran = true;
  overran.lifeSeconds = 180;

  WorkerEnding noResult = Calling(L"Action");
  noResult.exitStatus = 0;

  WorkerEnding endedAfterWord = finished;
  endedAfterWord.exitStatus = 0;

  const Case cases[] = {
      {"its last word, and that status", finished, plughost::kCheckFailed, L""},
      {"a handler's word", crashed, plughost::kFault, L"Action crashed: exception 0xC0000005"},
      {"a handler's word, then another status", crashedThenOther, plughost::kEnded,
       L"the plugin ended the process with status 0 during Action"},
      {"ended by the system", fastFail, plughost::kFault,
       L"the process was ended by a fast fail (status 0xC0000409: a stack buffer overrun found "
       L"by the compiler's stack check, or another __fastfail) during Info"},
      {"its channel forged", forged, plughost::kEnded,
       L"the worker's result channel carried something plughost did not write (during Action)"},
      {"a call that hung", hung, plughost::kHang, L"Action did not return within 3 s; ended"},
      {"a run with no progress", noProgress, plughost::kHang,
       L"the long run made no progress within 3 s; ended"},
      {"past the wall ceiling", pastCeiling, plughost::kHang,
       L"Action did not return within 15 s of wall time, 5 times its limit; ended"},
      {"a caller kept waiting", waited, plughost::kHang,
       L"OnLoad kept its caller waiting past 5 s, none of the worker's threads running (asleep or "
       L"blocked); ended"},
      {"the worker's life overran", overran, plughost::kHang,
       L"the worker did not finish within 180 s; ended during Action"},
      {"no result at all", noResult, plughost::kEnded,
       L"the plugin ended the process with status 0 during Action"},
      {"a status other than its last word's", endedAfterWord, plughost::kEnded,
       L"the worker ended with status 0 after it had reported 1: the plugin ended the process"},
  };
  for (const Case& test : cases) {
    const plughost::WorkerVerdict verdict = JudgeWorker(test.ending);
    EXPECT_EQ(verdict.exitCode, test.exitCode) << test.what;
    EXPECT_EQ(verdict.ended, test.ended) << test.what;
  }
}

}  // namespace
