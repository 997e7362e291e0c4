// What a process holds, for leak checks in plughost and the tests.
//
// The process's private bytes: its committed memory that no other process
// shares, summed over its address space. For plughost's leak checks and the
// tests' memory checks. (Wine leaves the PrivateUsage counter
// of GetProcessMemoryInfo at zero, so it is counted here directly.)
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace packplug {

inline std::size_t PrivateBytes() {
  std::size_t total = 0;
  MEMORY_BASIC_INFORMATION region{};
  for (auto* address = static_cast<char*>(nullptr);
       VirtualQuery(address, &region, sizeof region) == sizeof region;
       address = static_cast<char*>(region.BaseAddress) + region.RegionSize) {
    if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) total += region.RegionSize;
  }
  return total;
}

// The process's open handles.
inline DWORD HandleCount() {
  DWORD count = 0;
  if (GetProcessHandleCount(GetCurrentProcess(), &count) && count != 0) return count;
  // Wine answers 0: count the handle values that name an open handle
  // instead. Handles are multiples of 4, given out from the lowest free.
  for (std::uintptr_t value = 4; value < (1u << 16); value += 4) {
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
  }
  return count;
}

}  // namespace packplug
