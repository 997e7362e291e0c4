#include "plugin/action.h"

#include <utility>

namespace packplug {

NarrowString ActionReply(NarrowString request, Request::AdministratorCheck administratorCheck) {
  const UnpackedList items = UnpackList(std::move(request));
  const Reply reply = Answer(Request(items, administratorCheck));
  if (reply.Failed()) return NarrowString::Failed();
  return PackList(reply.Items(), reply.Count());
}

namespace {
bool Administrator() { return true; }
bool NotAdministrator() { return false; }
}  // namespace

NarrowString ActionReply(NarrowString request, bool userIsAdministrator) {
  return ActionReply(std::move(request), userIsAdministrator ? &Administrator : &NotAdministrator);
}

}  // namespace packplug
