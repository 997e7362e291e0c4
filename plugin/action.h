// What Action does with a request, apart from the host boundary.
#pragma once

#include "text/narrow_string.h"
#include "text/packed_list.h"

namespace pellomark {

// Action's reply holds two items: the request's first item (the empty text
// when it has none) and the administrator flag, "1" or "0".
constexpr std::size_t kReplyItemCount = 2;
struct ReplyItems {
  ByteView items[kReplyItemCount];
};
// The reply's items for a request read into `arguments`, as views of its bytes.
ReplyItems ReplyItemsFor(const UnpackedList& arguments, bool userIsAdministrator);

// The reply to a packed request: the request's first item and the
// administrator flag ("1" or "0"), packed. The empty list when the first item
// is empty or missing, since the writer stops at an empty item. Items after
// the first are read and ignored.
NarrowString ActionReply(NarrowString request, bool userIsAdministrator);

}  // namespace pellomark
