// Watching the plugin's calls that set a state which the system does not
// keep, or which nothing reads back (call_state.h's SettersCalled).
#pragma once

#include <windows.h>

namespace plughost {

// From now on, for `module`'s own imports.
void WatchStateSetters(HMODULE module);

}  // namespace plughost
