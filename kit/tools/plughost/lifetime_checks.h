// check's steps about the plugin's life in a host: nothing of it runs once
// unloaded, and loading and unloading it again and again does not grow the
// process. The limits are named at the top of
// lifetime_checks.cpp.
#pragma once

#include "tools/plughost/check_step.h"

namespace plughost {

// Loaded, called in a host's order and unloaded: no thread of the plugin's
// still runs. Loads the plugin itself.
void CheckUnload(const Subject& subject, Reporter& report);
// 100 load-unload cycles: handles and private bytes. Loads the plugin itself.
void CheckLoadAndUnload(const Subject& subject, Reporter& report);

}  // namespace plughost
