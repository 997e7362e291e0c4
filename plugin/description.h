// The plugin's description: seven fixed items that Info hands to the host.
#pragma once

#include "text/narrow_string.h"

namespace pellomark {

// Name, second name, version, maker, description, nine-digit code, and a code
// of four six-digit groups: the items, in that order, as the host reads them.
extern const char* const kDescriptionItems[7];

// The seven items as a packed list: 184 bytes for this plugin.
NarrowString PackedDescription();

}  // namespace pellomark
