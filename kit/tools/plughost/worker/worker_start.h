// Starting a worker: plughost again, suspended, in a job object of its own,
// inheriting only its channel's write end and the pipes of the plugin's
// standard output and error, then let go.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "tools/plughost/worker/owned_handle.h"

namespace plughost {

// A pipe for one of the plugin's standard handles: the worker's end to write
// and an inheritable twin of the read end for the worker, and the parent's
// own read end for what is left when the worker ends.
struct OwnedPipe {
  OwnedHandle read;
  OwnedHandle write;
  OwnedHandle workerRead;

  bool Make(SECURITY_ATTRIBUTES& inheritable);
  // Once the worker has its handles.
  void ForWorkerOnly();
  // What is in the pipe now, without waiting.
  std::wstring Left() const;
};

struct StartedWorker {
  OwnedHandle job;  // every process the worker starts is in it, and ends with it
  OwnedHandle child;
  OwnedHandle childThread;
  DWORD processId = 0;
  OwnedHandle channelReader;  // the parent's end of the worker's channel
  OwnedPipe output;           // the plugin's standard output
  OwnedPipe error;            // and error
};

// Starts plughost as a worker with `arguments`; "" when it runs, else what
// plughost could not do, as a line: "plughost cannot make a pipe (Windows
// error 5)".
std::wstring StartWorker(const std::vector<std::wstring>& arguments, StartedWorker* worker);

}  // namespace plughost
