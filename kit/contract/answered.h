// For a behaviour's own tests: the packed reply the DLL gives a request, in
// narrow text, through the same sequence the DLL's Action runs, and the
// reply read back into its items, so that a test compares items and a
// mismatch names the item and shows both values.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "plugin/action.h"
#include "text/field_text.h"
#include "text/packed_list.h"
#include "text/packed_list_check.h"
#include "text/printable.h"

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

// The packed text of `items`, as a host writes a request.
inline std::string Packed(const std::vector<std::string>& items) {
  std::string text = FieldText(static_cast<std::uint32_t>(items.size()));
  for (const std::string& item : items) {
    text += FieldText(static_cast<std::uint32_t>(item.size())) + item;
  }
  return text;
}

// Whether `reply` (packed text) holds exactly `expected`, item by item; when
// not, the first item that differs, by its number from 1, with both values
// (or where the text stops being a packed list).
inline ::testing::AssertionResult HoldsItems(const std::string& reply,
                                             const std::vector<std::string>& expected) {
  const PackedListCheck check = CheckPackedList({reply.data(), reply.size()});
  if (!check.wellFormed) {
    return ::testing::AssertionFailure()
           << "the reply is not a well-formed packed list: " << check.problem << " at byte "
           << check.offset << " of \"" << Printable(reply) << "\"";
  }
  std::vector<std::string> items;
  for (std::size_t at = kFieldWidth; at < reply.size();) {
    const std::size_t length = std::stoul(reply.substr(at, kFieldWidth));
    items.push_back(reply.substr(at + kFieldWidth, length));
    at += kFieldWidth + length;
  }
  for (std::size_t at = 0; at < items.size() && at < expected.size(); ++at) {
    if (items[at] != expected[at]) {
      return ::testing::AssertionFailure()
             << "reply item " << at + 1 << " of " << items.size() << " is \""
             << Printable(items[at]) << "\", expected \"" << Printable(expected[at]) << "\"";
    }
  }
  if (items.size() != expected.size()) {
    const bool more = items.size() > expected.size();
    const std::size_t first = std::min(items.size(), expected.size());
    return ::testing::AssertionFailure()
           << "the reply has " << items.size() << " items, expected " << expected.size()
           << "; item " << first + 1 << (more ? " is \"" : " expected is \"")
           << Printable(more ? items[first] : expected[first]) << "\"";
  }
  return ::testing::AssertionSuccess();
}

// Whether the behaviour answers `request` (its items) with `expected`:
//   EXPECT_TRUE(RepliesWith({"pear", "apple"}, {"apple", "pear", "2"}));
inline ::testing::AssertionResult RepliesWith(const std::vector<std::string>& request,
                                              const std::vector<std::string>& expected,
                                              bool userIsAdministrator = false) {
  return HoldsItems(Answered(Packed(request), userIsAdministrator), expected);
}

}  // namespace packplug
