#include "plugin/action.h"

#include <utility>

#include "text/packed_list.h"

namespace pellomark {

ReplyItems ReplyItemsFor(const UnpackedList& arguments, bool userIsAdministrator) {
  // The first item is answered straight from the request's own bytes.
  return {{arguments.ItemView(0), userIsAdministrator ? "1" : "0"}};
}

NarrowString ActionReply(NarrowString request, bool userIsAdministrator) {
  const UnpackedList arguments = UnpackList(std::move(request));
  return PackList(ReplyItemsFor(arguments, userIsAdministrator).items, kReplyItemCount);
}

}  // namespace pellomark
