/*
 * Unpacks a request, gets Answer's reply and packs it again.
 */
#include "plugin/action.h"

#include <utility>

namespace pellomark {

NarrowString ActionReply(NarrowString request, bool userIsAdministrator) {
  // Must outlive `reply`, whose items can borrow its bytes until packed.
  const UnpackedList items = UnpackList(std::move(request));
  const Reply reply = Answer(items, userIsAdministrator);
  if (reply.Failed()) return NarrowString::Failed();
  return PackList(reply.Items(), reply.Count());
}

}  // namespace pellomark
