// The worker's side of its channel to plughost (channel_records.h says what
// it carries); all of it is thread-safe.
#pragma once

#include <string>

#include "tools/plughost/channel/channel_records.h"

namespace plughost {
namespace channel {

// Takes the inherited handle named on the command line: moves it to a handle
// that no process the plugin starts inherits, and closes the inherited one.
// Gives false when the handle is not a usable pipe.
bool Open(const std::wstring& handleValue);
bool IsOpen();

// One check's result.
void Result(Outcome outcome, const std::wstring& text);
// The worker's own output for the person running plughost.
void Output(bool error, const std::wstring& text);
// What the plugin wrote to standard output or error, for the person running
// plughost to see as the plugin's.
void PluginBytes(bool error, const std::string& bytes);
// Tells the parent that a call (or a run of calls) into the plugin is about
// to begin; `single` when it is one call, so that a hang names it as one.
// The worker's steps say so through plughost::Calling (worker_child.h).
void AnnounceCall(const std::wstring& what, bool single);
// Tells the parent that a call of the run returned: a run of calls is
// judged by its progress, not by how long the whole run takes. From any
// thread; sent at most four times a second.
void Progress();
// What is being called now, for a handler's line ("the plugin" when
// nothing is). Allocates nothing.
const char* WhatIsCalled();
// The worker's last word: nothing after this counts, and the worker's exit
// status must then be `status`.
void End(int status);
// How a worker ended early, from a handler of its own (a crash, abort(), the
// calling thread ended), before it ends with `status`. Allocates nothing and
// does not wait long for a lock that a crashed thread may hold.
void Ended(int status, const char* how);

}  // namespace channel
}  // namespace plughost
