#include "plugin/description.h"

#include "plugin/identity.h"
#include "text/packed_list.h"

namespace pellomark {

const char* const kDescriptionItems[7] = {
    PELLOMARK_NAME,        PELLOMARK_NAME,        PELLOMARK_VERSION_ITEM, PELLOMARK_MAKER,
    PELLOMARK_DESCRIPTION, PELLOMARK_NUMBER_CODE, PELLOMARK_GROUP_CODE,
};

NarrowString PackedDescription() {
  const ByteView items[7] = {
      kDescriptionItems[0], kDescriptionItems[1], kDescriptionItems[2], kDescriptionItems[3],
      kDescriptionItems[4], kDescriptionItems[5], kDescriptionItems[6],
  };
  return PackList(items, 7);
}

}  // namespace pellomark
