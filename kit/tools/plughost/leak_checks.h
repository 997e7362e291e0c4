// check's leak step: private bytes and handles grow with the calls by less
// than the limits named at the top of leak_checks.cpp.
#pragma once

#include "tools/plughost/check_step.h"

namespace plughost {

// Private bytes and handles over many calls, from one thread and from four.
void CheckLeaks(const Subject& subject, Reporter& report);

}  // namespace plughost
