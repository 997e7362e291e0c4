// Asking the system, once the plugin is unloaded, whether anything still
// calls into where its code was: an exception raised and handled, the
// host's window sent messages and its thread's messages pumped, a thread
// started and ended, and a pause for the timers and waits of other threads.
// A call into the unloaded image is caught where it lands (it faults at
// once), named with its address, and the caller is given back control as
// if the callee had returned 0 (on a thread of the system's, that thread is
// parked instead), so that each probe reports and the next one runs.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "tools/plughost/call/owned_window.h"

namespace plughost {

// Made just before the plugin is unloaded (FreeLibrary itself may call into
// where it was), after the plugin's last call, so that its handler comes
// before any the plugin added; kept until the probes are done.
class UnloadedCodeCatcher {
 public:
  UnloadedCodeCatcher();
  ~UnloadedCodeCatcher();
  UnloadedCodeCatcher(const UnloadedCodeCatcher&) = delete;
  UnloadedCodeCatcher& operator=(const UnloadedCodeCatcher&) = delete;

  // Runs the probes, giving `found` one line for each call into the image
  // WatchRegistrations was given since this was made, as soon as the probe
  // that made it is over (a later probe may crash); gives how many.
  int Probe(const OwnedWindow& window, const std::function<void(const std::wstring&)>& found);

 private:
  void* handler_;
};

// For the unload that ends every step which loaded the plugin, called just
// before it, once the step has reported all it found: from then on, a
// thread other than this one that calls into where `module`'s code was ends
// the worker at once with `status`, the step's own. Naming such calls is
// the unload step's work; any other step's verdict is its own, however long
// its worker takes to end after the unload. (Parking such a thread instead
// could leave it holding the loader lock, which the worker's own end needs.)
void EndOnCallIntoUnloadedImage(HMODULE module, int status);
// Likewise after a step that loaded and unloaded the plugin itself, for the
// image WatchRegistrations was last given (plugin_registrations.h).
void EndOnCallIntoWatchedImage(int status);

}  // namespace plughost
