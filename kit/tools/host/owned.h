// Owners of Windows resources: one template, a named owner per resource.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <oleauto.h>

#include <memory>
#include <type_traits>

namespace packplug {

// Releases what it is given, unless it is null or INVALID_HANDLE_VALUE: the
// two values Windows gives for "nothing", depending on the call, so an owner
// takes either call's result as it comes.
template <typename Resource, auto Release>
struct Releaser {
  void operator()(Resource resource) const {
    if (resource != nullptr && resource != INVALID_HANDLE_VALUE) Release(resource);
  }
};

template <typename Resource, auto Release>
using Owned = std::unique_ptr<std::remove_pointer_t<Resource>, Releaser<Resource, Release>>;

using OwnedHandle = Owned<HANDLE, &CloseHandle>;
using OwnedModule = Owned<HMODULE, &FreeLibrary>;
using OwnedBstr = Owned<BSTR, &SysFreeString>;
using OwnedLocal = Owned<HLOCAL, &LocalFree>;
// A FindFirstFile search.
using OwnedSearch = Owned<HANDLE, &FindClose>;

}  // namespace packplug
