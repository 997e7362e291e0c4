// Calling a plugin's exports the way a host does, and reading what comes back.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <oleauto.h>

#include <functional>
#include <string>

#include "plugin/plugin_abi.h"
#include "text/packed_list.h"
#include "text/packed_list_check.h"
#include "tools/host/owned.h"
#include "tools/host/plugin_exports.h"
#include "tools/plughost/call/plugin_loader.h"

namespace plughost {

using HostString = packplug::OwnedBstr;

HostString ToBstr(const std::wstring& text);
std::wstring HostText(BSTR text);
// Narrow text of the process's code page, as the plugin wrote it.
std::wstring Text(packplug::ByteView bytes);

// The five exports of a loaded plugin, called as a host calls them and
// watched as call_guard.h says; each call names itself first, for a report of
// a crash or hang. Missing ones are null.
struct Exports : packplug::PluginExports {
  explicit Exports(HMODULE module);
  bool Complete() const { return Missing() == nullptr; }

  // `justBefore`, when given, runs once the call is guarded, right before
  // the plugin is entered: calls that are to race wait there for each other.
  HostString Info(const std::function<void()>& justBefore = nullptr) const;
  // `what` names the call in a report ("Action with ..."); when empty, the
  // run of calls it belongs to is named already. A null request is passed
  // as null.
  HostString Action(const wchar_t* request, const std::wstring& what = L"",
                    const std::function<void()>& justBefore = nullptr) const;
  // As a host calls them, without the watch around the call (the request is
  // the caller's own text, the thread's state is not compared): for runs of
  // many calls. The reply is taken as every reply is: a real BSTR, or noted.
  HostString UnwatchedInfo() const;
  HostString UnwatchedAction(const wchar_t* request) const;
  int Window(std::uintptr_t handle) const;
  int OnLoad() const;
  int OnUnload() const;
};

// A reply read as the plugin's own reader reads it, and checked strictly.
struct CheckedReply {
  packplug::UnpackedList items;
  packplug::PackedListCheck check;
};
CheckedReply ReadReply(BSTR text);
// Why a reply is not well-formed, in words; `what` names it.
std::wstring Malformed(const std::wstring& what, BSTR text, const packplug::PackedListCheck& check);

}  // namespace plughost
