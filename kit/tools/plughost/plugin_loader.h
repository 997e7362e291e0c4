// Loads a plugin DLL and finds its exports, saying in words what went wrong.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <type_traits>

namespace plughost {

// Exit codes a person (or a script) can act on.
enum ExitCode {
  kOk = 0,
  kCheckFailed = 1,
  kUsage = 2,
  kFileMissing = 3,
  kNotADll = 4,
  kOtherArchitecture = 5,
  kCannotLoad = 6,
  kMissingExport = 7,
  kMalformedReply = 8,
  kFault = 9,   // a call into the plugin crashed
  kHang = 10,   // a call into the plugin did not return in time
  kEnded = 11,  // the plugin ended the worker process or its calling thread
};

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
