// check's step that calls the plugin from several threads at once: each
// reply must be the one the same request got alone.
#pragma once

#include "tools/plughost/checks/step_context.h"

namespace plughost {

void CheckThreads(const Subject& subject, Reporter& report);
// The first calls after a fresh load, from 8 threads at once, as hosts make
// them: threads of the default stack and of 64 KiB, in COM's apartments, from
// a message loop. Loads the plugin itself.
void CheckFirstCalls(const Subject& subject, Reporter& report);

}  // namespace plughost
