// For a behaviour's own tests: the packed reply the DLL gives a request, in
// narrow text, through the same sequence the DLL's Action runs.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "plugin/action.h"
#include "text/packed_list.h"

namespace packplug {

// The reply to `request` as packed text ("" for a failed reply). The packed
// format cannot carry an empty item: the DLL's reply ends at the first one,
// without a word, and the items after it are lost. So a reply that adds an
// empty item before others fails the test that asked, naming the item.
inline std::string Answered(const std::string& request, bool userIsAdministrator = false) {
  const Request::AdministratorCheck check =
      userIsAdministrator ? +[] { return true; } : +[] { return false; };
  std::size_t emptyItem = 0;
  std::size_t itemCount = 0;
  const NarrowString reply =
      AnswerAndPack(NarrowString::CopyOf({request.data(), request.size()}), check,
                    NarrowString::Failed(), [&](const ByteView* items, std::size_t count) {
                      itemCount = count;
                      for (std::size_t at = 0; at + 1 < count && emptyItem == 0; ++at) {
                        if (items[at].size == 0) emptyItem = at + 1;
                      }
                      return PackList(items, count);
                    });
  if (emptyItem != 0) {
    ADD_FAILURE() << "reply item " << emptyItem << " of " << itemCount
                  << " is empty: the packed reply ends there, and the " << itemCount - emptyItem
                  << " item(s) after it never reach the host; leave the empty item out or "
                     "give it text";
  }
  return reply.AllocationFailed() ? std::string() : std::string(reply.Bytes(), reply.Length());
}

}  // namespace packplug
