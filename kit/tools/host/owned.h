// Owners of Windows resources: one template, a named owner per resource.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <oleauto.h>

#include <cstddef>
#include <utility>

namespace packplug {

// Owns one resource and releases it through `Release` when its scope ends,
// on every path. Null and INVALID_HANDLE_VALUE are the two values Windows
// gives for "nothing", depending on the call, so neither is released and an
// owner takes either call's result as it comes.
template <typename Resource, auto Release>
class Owned {
 public:
  Owned() = default;
  Owned(std::nullptr_t) {}  // NOLINT: nothing, as a returned owner of nothing
  explicit Owned(Resource resource) : resource_(resource) {}
  ~Owned() { reset(); }
  Owned(Owned&& other) noexcept : resource_(other.release()) {}
  Owned& operator=(Owned&& other) noexcept {
    reset(other.release());
    return *this;
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;

  Resource get() const { return resource_; }
  explicit operator bool() const { return resource_ != nullptr; }
  // Gives up the resource without releasing it.
  Resource release() { return std::exchange(resource_, Resource{}); }
  void reset(Resource resource = Resource{}) {
    if (resource_ != nullptr && resource_ != INVALID_HANDLE_VALUE) Release(resource_);
    resource_ = resource;
  }
  // Releases what is held and gives the address to fill, for a call that
  // hands its resource back through a pointer.
  Resource* Put() {
    reset();
    return &resource_;
  }

  friend bool operator==(const Owned& owned, std::nullptr_t) { return owned.resource_ == nullptr; }
  friend bool operator!=(const Owned& owned, std::nullptr_t) { return owned.resource_ != nullptr; }

 private:
  Resource resource_{};
};

using OwnedHandle = Owned<HANDLE, &CloseHandle>;
using OwnedModule = Owned<HMODULE, &FreeLibrary>;
using OwnedBstr = Owned<BSTR, &SysFreeString>;
using OwnedLocal = Owned<HLOCAL, &LocalFree>;
// A FindFirstFile search.
using OwnedSearch = Owned<HANDLE, &FindClose>;

}  // namespace packplug
