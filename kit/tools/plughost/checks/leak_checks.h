// check's leak step: what the process holds (its heaps' bytes, counted
// exactly, its private bytes and its handles) grows with the calls by less
// than the limits named at the top of leak_checks.cpp, for every kind of
// request and for Info, from one thread and from fresh threads.
#pragma once

#include "tools/plughost/run/step_context.h"

namespace plughost {

void CheckLeaks(const Subject& subject, Reporter& report);

}  // namespace plughost
