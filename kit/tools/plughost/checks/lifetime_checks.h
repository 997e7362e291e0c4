// check's steps about the plugin's life in a host: nothing of it runs once
// unloaded, and loading and unloading it again and again does not grow the
// process. The limits are named at the top of
// lifetime_checks.cpp.
#pragma once

#include "tools/plughost/run/step_context.h"

namespace plughost {

// Loaded, called in a host's order (Window given a real window, owned_window.h)
// and unloaded: no thread of the plugin's still runs, nothing it registered
// with the system is left (plugin_registrations.h), and nothing calls into
// its unloaded image (unload_probes.h). Loads the plugin itself.
void CheckUnload(const Subject& subject, Reporter& report);
// Threads of the host's started and ended while the plugin is loaded, some
// calling Action. Needs the plugin loaded.
void CheckHostThreads(const Subject& subject, Reporter& report);
// 100 load-unload cycles: handles and private bytes. Loads the plugin itself.
void CheckLoadAndUnload(const Subject& subject, Reporter& report);

}  // namespace plughost
