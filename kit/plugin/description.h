// The plugin's description: seven fixed items that Info hands to the host.
#pragma once

#include "plugin/identity.h"
#include "text/narrow_string.h"

namespace packplug {

// Name, second name, version, maker, description, nine-digit code, and a code
// of four six-digit groups: the items, in that order, as the host reads them.
inline constexpr const char* kDescriptionItems[7] = {PACKPLUG_INFO_ITEMS};

// The seven items as a packed list, PACKPLUG_DESCRIPTION_BYTES long.
ByteView PackedDescription();

}  // namespace packplug
