// What a plugin registers with the system that calls back into its code:
// handlers, timers, thread-pool objects, waits, hooks, window procedures and
// classes, fiber-local storage callbacks, console control handlers. The
// plugin's own calls to register and release them are watched through its
// imports (import_hooks.h), as the system cannot be asked afterwards, and
// what is still registered once it is unloaded is named with the code
// address that the system would call.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace plughost {

// Starts watching what `module` registers and releases from now on (not in
// its DllMain's process attach, which has run). Forgets what an earlier
// module registered. Keeps the module's image range and name for after it
// is gone.
void WatchRegistrations(HMODULE module);

// After FreeLibrary: one line for each registration still in place whose
// code lies in the unloaded image, as "a vectored exception handler the
// plugin added (at x.dll+0x1234) is still registered". `hostWindow` is
// checked apart (its procedure) and skipped here.
std::vector<std::wstring> RegistrationsLeft(HWND hostWindow);

// Whether `code` lay in the watched module's image, and where, as
// "x.dll+0x1234".
bool InWatchedImage(const void* code);
std::wstring WatchedAddress(const void* code);

}  // namespace plughost
