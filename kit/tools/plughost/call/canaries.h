// Memory whose touch names a fault: plughost's guarded requests and the
// poisoned slot are registered here, so that the worker's fault handler can
// say what the plugin touched ("read past the end of the request", ...).
// Registering and naming take no lock and allocate nothing.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace plughost {

enum class Canary : int { kNone, kRequest, kPastRequest, kOldRequest, kSlot };

struct CanaryRange {
  std::atomic<std::uintptr_t> begin{0};
  std::atomic<std::uintptr_t> end{0};
  std::atomic<int> kind{0};
};

// Null when every range is taken: only the naming is lost.
CanaryRange* AddCanary(const void* begin, std::size_t size, Canary kind);
void RemoveCanary(CanaryRange* range);  // null is ignored

// The address of an access fault described, when it hit a canary, or null.
const char* CanaryHitAt(std::uintptr_t address, bool write);

}  // namespace plughost
