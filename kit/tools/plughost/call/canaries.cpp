#include "tools/plughost/call/canaries.h"

namespace plughost {
namespace {

CanaryRange g_canaries[256];

}  // namespace

CanaryRange* AddCanary(const void* begin, std::size_t size, Canary kind) {
  for (CanaryRange& range : g_canaries) {
    std::uintptr_t free = 0;
    if (range.begin.compare_exchange_strong(free, 1)) {
      range.kind = static_cast<int>(kind);
      range.end = reinterpret_cast<std::uintptr_t>(begin) + size;
      range.begin = reinterpret_cast<std::uintptr_t>(begin);
      return &range;
    }
  }
  return nullptr;  // only the naming is lost
}

void RemoveCanary(CanaryRange* range) {
  if (range == nullptr) return;
  range->end = 0;
  range->begin = 0;
}

const char* CanaryHitAt(std::uintptr_t address, bool write) {
  for (const CanaryRange& range : g_canaries) {
    const std::uintptr_t begin = range.begin;
    if (begin <= 1 || address < begin || address >= range.end) continue;
    switch (static_cast<Canary>(range.kind.load())) {
      case Canary::kRequest:
        return write ? "wrote to the request, which is the host's and const" : nullptr;
      case Canary::kPastRequest:
        return "read past the end of the request";
      case Canary::kOldRequest:
        return "read a request after its call had returned (it kept the pointer)";
      case Canary::kSlot:
        return "read or freed what the slot held before the call (a host may hand an "
               "uninitialised slot)";
      case Canary::kNone:
        break;
    }
  }
  return nullptr;
}

}  // namespace plughost
