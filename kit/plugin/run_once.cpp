// pthread_once for the plugin's DLL, in place of the threads library's
// (linked with --wrap=pthread_once, packplug_plugin.cmake). The library's own
// makes a record of the calling thread first (a duplicate of its handle, an
// event and, once, a TLS slot) that it frees only when that thread ends. At
// 32 bits the unwinder registers the DLL's frames through pthread_once while
// the DLL loads, so every load and unload on a host's thread that lives on
// would leave two handles and a TLS slot behind. This one keeps nothing.
#include <windows.h>

namespace {

enum : LONG { kNotRun = 0, kDone = 1, kRunning = 2 };

}  // namespace

extern "C" int __wrap_pthread_once(volatile LONG* once, void (*routine)()) {
  if (InterlockedCompareExchange(once, kRunning, kNotRun) == kNotRun) {
    routine();
    InterlockedExchange(once, kDone);
    return 0;
  }
  // Another thread runs the routine: wait until it is done.
  for (unsigned spin = 0; InterlockedCompareExchange(once, kDone, kDone) != kDone; ++spin) {
    if (spin < 64) {
      SwitchToThread();
    } else {
      Sleep(1);
    }
  }
  return 0;
}
