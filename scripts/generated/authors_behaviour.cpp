// What the plugin does with a request: the one file to edit.
//
// Answer gets the request (walk its items with `for (ByteView item :
// request)`, or take request.Item(i), which is empty past the end) and
// builds the reply: reply.Add(item) borrows the request's bytes or static
// text, reply.Add(NarrowString) keeps a computed item (NarrowString's
// FormatInto formats one). A reply holds any number of items; an empty item
// ends it, since the packed format cannot carry one: to end on purpose,
// return the reply you have; to carry an empty field, give it text of your
// own (the tests' Answered() and the fuzz lane fail a reply that loses items
// to an empty one). Ask
// request.UserIsAdministrator() only when the answer needs it: it is worked
// out at the first ask, and costs most of a small call.
//
// The code runs in the host's process on any of its threads and is built
// without C++ exceptions: allocation failure shows as a failed reply (a null
// answer to the host), never as a throw. Keep it quick; the host waits.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "plugin/action.h"

namespace packplug {

namespace {
bool ByteOrder(const ByteView& left, const ByteView& right) {
  const int order =
      std::memcmp(left.data, right.data, left.size < right.size ? left.size : right.size);
  return order != 0 ? order < 0 : left.size < right.size;
}
}  // namespace

// The request's items in byte order, then how many there were. An empty
// item is counted but not sent back: the packed reply would end at it.
// Counted by the author's own rule.
Reply Answer(const Request& request) {
  Growable<ByteView> items;
  unsigned counted = 0;
  for (ByteView item : request) {
    ++counted;
    if (item.size != 0 && !items.Append(item)) return Reply::FailedReply();
  }
  // In place, in n log n: a host may send tens of thousands of items.
  std::sort(items.Data(), items.Data() + items.Size(), ByteOrder);
  Reply reply;
  for (std::size_t index = 0; index < items.Size(); ++index) reply.Add(items[index]);
  NarrowString count;
  if (!count.FormatInto("%u", counted)) return Reply::FailedReply();
  reply.Add(static_cast<NarrowString&&>(count));
  return reply;
}

}  // namespace packplug
