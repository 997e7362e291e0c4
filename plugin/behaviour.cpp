// What the plugin does with a request. This is the one function to edit to
// make a plugin of your own; the exports, the text conversions and the tests
// of the interface stay as they are.
//
// `request` holds the request's items as the packed-list reader gives them:
// request.Count() items, request.ItemView(i) for each (missing ones are
// empty). `userIsAdministrator` is whether the user for whom the calling
// thread acts is a local administrator. Add the reply's items in order; an
// empty item ends the packed reply, as the format cannot carry one.
//
// An item can borrow the request's bytes or static text (reply.Add(view)) or
// be computed (reply.Add(NarrowString), for instance built with FormatInto).
// Code here runs inside the host's process: it must not throw, and it should
// be quick, since the host waits for the answer.
#include "plugin/action.h"

namespace pellomark {

// Pellomark: the request's first item, then "1" or "0" for the flag.
Reply Answer(const UnpackedList& request, bool userIsAdministrator) {
  Reply reply;
  reply.Add(request.ItemView(0));
  reply.Add(userIsAdministrator ? "1" : "0");
  return reply;
}

}  // namespace pellomark
