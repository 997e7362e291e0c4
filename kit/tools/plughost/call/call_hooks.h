// What calling a plugin needs of the process that calls it: the call guard,
// the loader and the calls say here what they are doing and ask what the
// process holds. The worker (worker/worker_child.cpp) is that process and
// gives these; nothing here knows of workers or channels.
#pragma once

#include <windows.h>

#include <string>

namespace plughost {

// What the plugin wrote to the worker's standard output and error since
// this was last called, each also passed on to be shown as the plugin's.
// Reads only what is there; thread-safe.
struct PluginWrites {
  std::string output;
  std::string error;
};
PluginWrites TakePluginWrites();

// The worker's standard handle `which` (STD_INPUT_HANDLE and so on) as it
// started: a twin of it that the plugin cannot close, to put back one it
// closed. Null when there was none.
HANDLE OriginalStandardHandle(DWORD which);

// Marks the start of a call into the plugin (or, when not `single`, of a run
// of calls), for the lines that name what hung or crashed; the parent hears
// of it through the worker's channel.
void Calling(const std::wstring& what, bool single = true);
// Ends the worker as a call past its limit ends it (kHang), with `line` as
// the step's last: a plugin that is slow on one call is slow on the next, and
// every later step would spend as long in its calls.
[[noreturn]] void EndPastLimit(const std::wstring& line);
// Marks that a call into the plugin returned, from any thread: the parent
// judges a run of calls by its progress, not by how long the whole run takes.
void Returned();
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
