#include <cstring>
#include <cwchar>
#include <mutex>

#include "tools/plughost/call/call_guard.h"
#include "tools/plughost/call/canaries.h"

namespace plughost {
namespace {

constexpr std::size_t kPage = 4096;

// Requests stay poisoned for the next few calls, on any thread, so that a
// plugin that kept a pointer faults on using it; then their memory goes back.
struct PoisonedRequest {
  void* base = nullptr;
  CanaryRange* canary = nullptr;
};
constexpr std::size_t kPoisonedKept = 16;
std::mutex g_poisonedLock;
PoisonedRequest g_poisoned[kPoisonedKept];
std::size_t g_poisonedNext = 0;

void KeepPoisoned(void* base, std::size_t size) {
  PoisonedRequest released;
  {
    std::lock_guard<std::mutex> hold(g_poisonedLock);
    PoisonedRequest& slot = g_poisoned[g_poisonedNext];
    g_poisonedNext = (g_poisonedNext + 1) % kPoisonedKept;
    released = slot;
    slot.base = base;
    slot.canary = AddCanary(base, size, Canary::kOldRequest);
  }
  RemoveCanary(released.canary);
  if (released.base != nullptr) VirtualFree(released.base, 0, MEM_RELEASE);
}

}  // namespace

GuardedRequest::GuardedRequest(const wchar_t* text) {
  if (text == nullptr) return;
  const std::size_t bytes = (std::wcslen(text) + 1) * sizeof(wchar_t);
  const std::size_t pages = (bytes + kPage - 1) / kPage;
  size_ = (pages + 1) * kPage;
  base_ = VirtualAlloc(nullptr, size_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (base_ == nullptr) return;
  char* const guard = static_cast<char*>(base_) + pages * kPage;
  auto* const placed = reinterpret_cast<wchar_t*>(guard - bytes);
  std::memcpy(placed, text, bytes);
  DWORD old = 0;
  VirtualProtect(base_, pages * kPage, PAGE_READONLY, &old);
  VirtualProtect(guard, kPage, PAGE_NOACCESS, &old);
  text_ = placed;
  requestCanary_ = AddCanary(base_, pages * kPage, Canary::kRequest);
  pastCanary_ = AddCanary(guard, kPage, Canary::kPastRequest);
}

GuardedRequest::~GuardedRequest() {
  if (base_ == nullptr) return;
  RemoveCanary(requestCanary_);
  RemoveCanary(pastCanary_);
  DWORD old = 0;
  VirtualProtect(base_, size_, PAGE_NOACCESS, &old);
  KeepPoisoned(base_, size_);
}

}  // namespace plughost
