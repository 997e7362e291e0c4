// The kit's sample plugin: it answers with its request's items, as many as
// there are, so plughost sees the kit's glue with replies of any length.
#include "plugin/action.h"

namespace packplug {

Reply Answer(const Request& request) {
  Reply reply;
  for (ByteView item : request) reply.Add(item);
  return reply;
}

}  // namespace packplug
