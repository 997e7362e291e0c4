// A module's function found by name, as the type the caller states.
#pragma once

#include <windows.h>

namespace packplug {

// Null when the module has no such export.
template <typename Function>
Function ProcAddress(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The function of a system DLL the process has loaded already, or null: the
// lookup loads nothing of its own into the process.
template <typename Function>
Function LoadedProcAddress(const wchar_t* library, const char* name) {
  const HMODULE module = GetModuleHandleW(library);
  return module == nullptr ? nullptr : ProcAddress<Function>(module, name);
}

}  // namespace packplug
