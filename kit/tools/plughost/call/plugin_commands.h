// The calls of plughost's info and action commands, as a worker (or, with
// --in-process, plughost itself) makes them, and the packed text they send
// and show.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "text/packed_list.h"
#include "tools/plughost/call/calls.h"

namespace plughost {

// A host's text packed from the arguments, through the project's own writer.
HostString PackArguments(const std::vector<std::wstring>& arguments);

// Prints a count of items, then each, labelled with its meaning when one is given.
void PrintItems(const packplug::UnpackedList& items, const wchar_t* const* meanings,
                int meaningCount);

// Loads the plugin at `path` (a full path; `shown` is as it was named) and
// calls Info; prints the seven items.
int InfoCalls(const std::wstring& path, const std::wstring& shown);
// Loads the plugin and calls Window, OnLoad, Action and OnUnload as a host
// does; prints the reply's items (with `raw`, the request and reply too).
int ActionCalls(const std::wstring& path, const std::wstring& shown, const HostString& request,
                std::uintptr_t window, bool raw);

}  // namespace plughost
