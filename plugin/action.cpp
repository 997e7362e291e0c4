#include "plugin/action.h"

#include <utility>

#include "text/packed_list.h"

namespace pellomark {

NarrowString ActionReply(NarrowString request, bool userIsAdministrator) {
  const UnpackedList arguments = UnpackList(std::move(request));
  // The first item is answered straight from the request's own bytes.
  return PackList({arguments.ItemView(0), userIsAdministrator ? "1" : "0"});
}

}  // namespace pellomark
