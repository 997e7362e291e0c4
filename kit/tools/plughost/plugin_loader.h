// Loads a plugin DLL and finds its exports, saying in words what went wrong.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <type_traits>

#include "tools/plughost/exit_codes.h"

namespace plughost {

struct ModuleCloser {
  void operator()(HMODULE module) const { FreeLibrary(module); }
};
using Module = std::unique_ptr<std::remove_pointer_t<HMODULE>, ModuleCloser>;

struct LoadedPlugin {
  Module module;
  ExitCode failure = kOk;  // kOk when loaded
  std::wstring problem;    // one line, when not
};

// A path the file calls take at any length: past MAX_PATH, the form that
// turns off the length limit.
std::wstring UnlimitedPath(const std::wstring& path);

// Checks that the file is a DLL for this program's architecture, then loads it.
LoadedPlugin LoadPlugin(const std::wstring& path);

template <typename Function>
Function FindExport(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace plughost
