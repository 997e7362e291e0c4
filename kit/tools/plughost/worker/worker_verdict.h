// How a worker ended, judged: from what its parent saw (the channel's last
// word and the handlers' word, the exit status, the limits reached), its
// exit code and, when it did not end with its own last word, one line that
// says how. Nothing the worker printed decides it. Portable: the native
// tests judge every way a worker can end.
#pragma once

#include <cstdint>
#include <string>

namespace plughost {

struct WorkerEnding {
  // The limits the parent ended it at, if any.
  bool overran = false;      // the worker's life went past lifeSeconds
  bool waited = false;       // a single call kept its caller waiting past waitSeconds
  bool timedOut = false;     // a call, or a run of calls, went past seconds
  bool pastCeiling = false;  // ... on wall time, its far ceiling
  double seconds = 0;
  double lifeSeconds = 0;
  double waitSeconds = 0;
  double wallCeiling = 5;  // times a limit
  // What its channel said.
  bool garbled = false;     // something plughost did not write
  bool lastWord = false;    // its last word came ...
  int lastWordStatus = 0;   // ... naming this status
  bool endedEarly = false;  // a handler said how it ended ...
  int earlyStatus = 0;      // ... with this status
  std::wstring earlyHow;
  bool callingSingle = false;  // what was being called was one call
  std::wstring calling;        // what was being called
  // The process's exit status.
  std::uint32_t exitStatus = 0;
};

struct WorkerVerdict {
  int exitCode = 0;
  std::wstring ended;  // how it ended, when not with its last word; else ""
};

WorkerVerdict JudgeWorker(const WorkerEnding& ending);

// How the system ends a process that no handler may see, from its status,
// or null. The fast-fail code itself is not in the status.
const wchar_t* SystemEnding(std::uint32_t status);

}  // namespace plughost
