// The process's private bytes: its committed memory that no other process
// shares, summed over its address space. For plughost's leak checks and the
// tests' memory checks. (Wine leaves the PrivateUsage counter
// of GetProcessMemoryInfo at zero, so it is counted here directly.)
#pragma once

#include <windows.h>

#include <cstddef>

namespace pellomark {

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

}  // namespace pellomark
