// Calls into a plugin run in a worker: a child plughost process, so that a
// plugin that crashes (an access violation, a stack overflow, an illegal
// instruction, a division by zero) or never returns is reported as one line
// and never takes plughost down.
#pragma once

#include <string>
#include <vector>

namespace plughost {

// The worker's side. Call first thing: from then on an exception no handler
// takes is reported as a line naming the export being called (see
// Calling), the exception and where it happened, and the worker exits with
// kFault.
void ReportFaultsAsWorker();

// Names the export about to be called, for the fault line; null after.
void Calling(const char* exportName);

// The parent's side: runs plughost with `arguments` as a worker, relays its
// output as it comes, and gives its exit code. A worker that runs past
// `seconds` is ended: that is said in a line naming `what`, and the result is
// kHang.
struct WorkerResult {
  int exitCode = 0;
  std::string output;  // all it wrote, UTF-8
};
WorkerResult RunWorker(const std::vector<std::wstring>& arguments, double seconds,
                       const std::wstring& what, bool relay);

// Whether this process is a worker (its first argument says so), with that
// argument removed.
bool TakeWorkerFlag(std::vector<std::wstring>* arguments);

}  // namespace plughost
