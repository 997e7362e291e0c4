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

// A behaviour's tests compare items: a mismatch names the item, by its
// number from 1, and shows both values, control bytes escaped.
TEST(Answered, RepliesWithNamesTheItemThatDiffers) {
  EXPECT_TRUE(RepliesWith({"a", "bc"}, {"a", "bc"}));
  EXPECT_EQ(RepliesWith({"a", "b\tc", "d"}, {"a", "b c", "d"}).message(),
            std::string("reply item 2 of 3 is \"b\\x09c\", expected \"b c\""));
  EXPECT_EQ(RepliesWith({"a", "b"}, {"a"}).message(),
            std::string("the reply has 2 items, expected 1; item 2 is \"b\""));
  EXPECT_EQ(RepliesWith({"a"}, {"a", "b"}).message(),
            std::string("the reply has 1 items, expected 2; item 2 expected is \"b\""));
  const std::string broken = HoldsItems(Packed({"a"}) + "x", {"a"}).message();
  EXPECT_EQ(broken.rfind("the reply is not a well-formed packed list: ", 0), 0u) << broken;
}

}  // namespace
}  // namespace packplug
