// The reply a behaviour builds and the request it walks: any number of
// items, failure only when memory runs out, and a walk that ends with the
// request's text.
#include "plugin/reply.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <string>
#include <utility>

#include "text/growable.h"
#include "plugin/request.h"
#include "text/field_text.h"
#include "text/packed_list.h"

namespace packplug {
namespace {

// A behaviour's reply can mix borrowed and computed items; the computed ones
// belong to the reply and survive its being moved.
TEST(Reply, KeepsComputedItemsAndBorrowsTheRest) {
  const char* const borrowed = "request bytes";
  Reply reply;
  reply.Add(ByteView(borrowed, 7));
  NarrowString count;
  ASSERT_TRUE(count.FormatInto("%d", 42));
  reply.Add(std::move(count));
  const Reply moved = std::move(reply);
  ASSERT_FALSE(moved.Failed());
  ASSERT_EQ(moved.Count(), 2u);
  EXPECT_EQ(moved.Items()[0].data, borrowed);
  EXPECT_EQ(std::string(moved.Items()[1].data, moved.Items()[1].size), "42");
  EXPECT_EQ(PackList(moved.Items(), moved.Count()).Bytes(), std::string("0000000002"
                                                                        "0000000007request"
                                                                        "000000000242"));
}

TEST(Reply, HoldsAnyNumberOfItemsAndFailsOnAFailedItem) {
  Reply many;
  std::string expected = FieldText(1000);
  for (int item = 0; item < 1000; ++item) {
    NarrowString text;
    ASSERT_TRUE(text.FormatInto("%d", item));
    expected += FieldText(static_cast<std::uint32_t>(text.Length())) + text.Bytes();
    many.Add(std::move(text));
  }
  ASSERT_FALSE(many.Failed());
  EXPECT_EQ(PackList(many.Items(), many.Count()).Bytes(), expected);

  Reply failedItem;
  failedItem.Add("a");
  failedItem.Add(NarrowString::Failed());
  EXPECT_TRUE(failedItem.Failed());
}

// An allocation call that fails from the third on.
int g_allocations = 0;
void* FailsFromTheThird(std::size_t size) {
  return ++g_allocations >= 3 ? nullptr : std::malloc(size);
}

TEST(Growable, ReportsAFailedAllocationAndKeepsWhatItHad) {
  g_allocations = 0;
  Growable<NarrowString, FailsFromTheThird> items;
  std::size_t appended = 0;
  while (items.Append(NarrowString("kept")) && appended < 1000) ++appended;
  // Room for 8, then 16; growing to 32 fails.
  EXPECT_EQ(appended, 16u);
  ASSERT_EQ(items.Size(), 16u);
  for (std::size_t index = 0; index < items.Size(); ++index) {
    EXPECT_STREQ(items[index].Bytes(), "kept");
  }
}

// The walk over a request's items: what the count announces, but never
// past where the text's fields end.
TEST(Request, WalksTheItemsTheTextHolds) {
  struct Case {
    const char* text;
    std::size_t count;
  };
  const Case cases[] = {
      {"", 0},
      {"0000000000", 0},
      {"-000000001", 0},
      {"0000000002"
       "0000000001a"
       "0000000001b",
       2},
      {"0000000001"
       "0000000001a"
       "0000000001b",
       1},
      // A count the text cannot hold: 2,147,483,647 items on 21 bytes.
      {"2147483647"
       "0000000001a",
       1},
      {"2147483647", 0},
      // A negative length reads back to the first field: the items repeat.
      {"0000000100"
       "0000000001a"
       "-000000021",
       2},
  };
  for (const Case& c : cases) {
    const UnpackedList list = UnpackList(NarrowString(c.text));
    const Request request(list, nullptr);
    std::size_t walked = 0;
    for (ByteView item : request) {
      EXPECT_EQ(std::string(item.data, item.size),
                std::string(list.ItemView(static_cast<std::int64_t>(walked)).data,
                            list.ItemView(static_cast<std::int64_t>(walked)).size));
      ++walked;
    }
    EXPECT_EQ(walked, c.count) << c.text;
    EXPECT_EQ(request.Item(walked).size, 0u) << c.text;
  }
}

int g_checks = 0;
bool CountedCheck() {
  ++g_checks;
  return true;
}

TEST(Request, AsksForTheAdministratorFlagOnlyWhenTheBehaviourDoes) {
  const UnpackedList list = UnpackList(NarrowString("0000000000"));
  g_checks = 0;
  {
    const Request unasked(list, &CountedCheck);
    EXPECT_EQ(unasked.Count(), 0u);
  }
  EXPECT_EQ(g_checks, 0);
  const Request asked(list, &CountedCheck);
  EXPECT_TRUE(asked.UserIsAdministrator());
  EXPECT_TRUE(asked.UserIsAdministrator());
  EXPECT_EQ(g_checks, 1);
}

}  // namespace
}  // namespace packplug
