// Pellomark's behaviour: the request's first item, then "1" when the user
// the calling thread acts for is a local administrator and "0" otherwise.
#include "plugin/action.h"

namespace packplug {

Reply Answer(const Request& request) {
  Reply reply;
  reply.Add(request.Item(0));
  reply.Add(request.UserIsAdministrator() ? "1" : "0");
  return reply;
}

}  // namespace packplug
