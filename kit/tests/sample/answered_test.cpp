// The behaviour tests' Answered(): the DLL's own packing, and a test that
// fails when a reply loses items to an empty one (the sample answers with
// its request's items, so a request with an empty item makes such a reply).
#include "contract/answered.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/field_text.h"

namespace packplug {
namespace {

std::string Packed(const std::vector<std::string>& items) {
  std::string text = FieldText(static_cast<std::uint32_t>(items.size()));
  for (const std::string& item : items) {
    text += FieldText(static_cast<std::uint32_t>(item.size())) + item;
  }
  return text;
}

// EXPECT_NONFATAL_FAILURE's statement sees no local variables.
std::string g_reply;

TEST(Answered, GivesThePackedReply) {
  EXPECT_EQ(Answered(Packed({"a", "bc"})), Packed({"a", "bc"}));
  EXPECT_EQ(Answered(Packed({"a", ""})), Packed({"a"}));  // nothing after it is lost
}

TEST(Answered, FailsWhenAnEmptyItemLosesTheItemsAfterIt) {
  EXPECT_NONFATAL_FAILURE(g_reply = Answered(Packed({"a", "", "b", "c"})),
                          "reply item 2 of 4 is empty: the packed reply ends there, and the 2 "
                          "item(s) after it never reach the host");
  EXPECT_EQ(g_reply, Packed({"a"}));
}

}  // namespace
}  // namespace packplug
