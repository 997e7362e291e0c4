#include "plugin/host_window.h"

#include <atomic>

namespace packplug {
namespace {

std::atomic<std::uintptr_t> g_hostWindow{0};

}  // namespace

void RecordHostWindow(std::uintptr_t handle) {
  // Test and store in one step: the first non-zero handle wins, even when
  // two threads race.
  std::uintptr_t none = 0;
  g_hostWindow.compare_exchange_strong(none, handle);
}

std::uintptr_t HostWindow() { return g_hostWindow.load(); }

void ForgetHostWindowForTesting() { g_hostWindow.store(0); }

}  // namespace packplug
