// check's step that calls the plugin from several threads at once: each
// reply must be the one the same request got alone.
#pragma once

#include "tools/plughost/run/step_context.h"

namespace plughost {

void CheckThreads(const Subject& subject, Reporter& report);

}  // namespace plughost
