/*
 * Runs the shared answer sequence with a packer that yields narrow text, so callers need no BSTR.
 */
#include "plugin/action.h"

#include <utility>

namespace packplug {

NarrowString ActionReply(NarrowString request, Request::AdministratorCheck administratorCheck) {
  return AnswerAndPack(
      std::move(request), administratorCheck, NarrowString::Failed(),
      [](const ByteView* items, std::size_t count) { return PackList(items, count); });
}

namespace {
// AdministratorCheck is a plain function pointer and cannot carry a bool, so each flag value gets
// its own function.
bool Administrator() { return true; }
bool NotAdministrator() { return false; }
}  // namespace

NarrowString ActionReply(NarrowString request, bool userIsAdministrator) {
  return ActionReply(std::move(request), userIsAdministrator ? &Administrator : &NotAdministrator);
}

}  // namespace packplug
