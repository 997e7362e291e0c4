// The worker's side: a child plughost process that makes one step's calls
// into the plugin and reports them on its channel (worker_channel.h); it
// gives what calling a plugin needs of its process (call/call_hooks.h). Its faults,
// a call that crashes, abort() or a calling thread the plugin ends, are
// reported as one line before it ends.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "tools/plughost/call/call_hooks.h"

namespace plughost {

// Whether this process is a worker (its first arguments say so and name its
// channel and the read ends of its standard output and error), with those
// arguments removed; a worker's faults are reported from then on.
bool TakeWorkerFlag(std::vector<std::wstring>* arguments);

// Makes this process the one that calls the plugin, with no parent and no
// channel (plughost action --in-process): faults are reported as a worker's
// are, on standard error, and a debugger sees them first.
void CallInThisProcess();

// Runs `body` on a thread of its own and ends the worker with its result,
// saying so on the channel. When the thread ends without finishing (the
// plugin ended it), that is reported instead.
[[noreturn]] void FinishAsWorker(const std::function<int()>& body);

}  // namespace plughost
