// A Windows handle with an owner, as tools/host/owned.h has it.
#pragma once

#include "tools/host/owned.h"

namespace plughost {

using packplug::OwnedHandle;

}  // namespace plughost
