// Pellomark's behaviour: the request's first item, then "1" when the user
// the calling thread acts for is a local administrator and "0" otherwise.
// A request whose first item is empty gets the empty reply.
#include "plugin/action.h"

namespace packplug {

Reply Answer(const Request& request) {
  Reply reply;
  const ByteView first = request.Item(0);
  if (first.size == 0) return reply;  // the empty reply, on purpose
  reply.Add(first);
  reply.Add(request.UserIsAdministrator() ? "1" : "0");
  return reply;
}

}  // namespace packplug
