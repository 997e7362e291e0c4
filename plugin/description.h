// The plugin's description: seven fixed items that Info hands to the host.
#pragma once

#include "plugin/identity.h"
#include "text/narrow_string.h"

namespace pellomark {

// Name, second name, version, maker, description, nine-digit code, and a code
// of four six-digit groups: the items, in that order, as the host reads them.
inline constexpr const char* kDescriptionItems[7] = {
    PELLOMARK_NAME,        PELLOMARK_SECOND_NAME, PELLOMARK_VERSION_ITEM, PELLOMARK_MAKER,
    PELLOMARK_DESCRIPTION, PELLOMARK_NUMBER_CODE, PELLOMARK_GROUP_CODE,
};

// The seven items as a packed list, PELLOMARK_DESCRIPTION_BYTES long.
ByteView PackedDescription();

}  // namespace pellomark
