// A module's function found by name, as the type the caller states.
#pragma once

#include <windows.h>

namespace packplug {

// Null when the module has no such export.
template <typename Function>
Function ProcAddress(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace packplug
