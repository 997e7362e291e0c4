// Loads a plugin DLL and finds its exports, saying in words what went wrong.
#pragma once

#include <windows.h>

#include <string>

#include "tools/host/owned.h"
#include "tools/plughost/reports/exit_codes.h"

namespace plughost {

// A plugin loaded by plughost, or why it could not be; a contract test's
// loaded plugin is packplug::PluginDll.
struct LoadAttempt {
  packplug::OwnedModule module;
  ExitCode failure = kOk;  // kOk when loaded
  std::wstring problem;    // one line, when not
};

// A path the file calls take at any length: past MAX_PATH, the form that
// turns off the length limit.
std::wstring UnlimitedPath(const std::wstring& path);

// Checks that the file is a DLL for this program's architecture, then loads it.
LoadAttempt LoadPlugin(const std::wstring& path);

}  // namespace plughost
