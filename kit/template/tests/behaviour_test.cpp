// The behaviour's own tests: requests in, packed replies out, as Action
// gives them but in narrow text (Answered, from the kit, also fails a test
// whose reply loses items to an empty one). The kit's contract tests, soak
// and plughost check cover what every plugin owes its host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contract/answered.h"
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

TEST(Behaviour, SortsTheItemsAndCountsThem) {
  EXPECT_EQ(Answered(Packed({"pear", "apple", "fig"})), Packed({"apple", "fig", "pear", "3"}));
  EXPECT_EQ(Answered(Packed({})), Packed({"0"}));
  // An empty item is counted, not sent back: the reply would end at it.
  EXPECT_EQ(Answered(Packed({"b", "", "a"})), Packed({"a", "b", "3"}));
}

TEST(Behaviour, AnswersManyItems) {
  std::vector<std::string> request;
  for (int item = 40; item > 0; --item) request.push_back("item" + std::to_string(100 + item));
  std::vector<std::string> expected(request.rbegin(), request.rend());
  expected.push_back("40");
  EXPECT_EQ(Answered(Packed(request)), Packed(expected));
}

TEST(Behaviour, AHugeAnnouncedCountEndsWithTheText) {
  EXPECT_EQ(Answered("2147483647" + FieldText(1) + "a"), Packed({"a", "1"}));
}

}  // namespace
}  // namespace packplug
