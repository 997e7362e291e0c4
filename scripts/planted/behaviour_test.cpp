// Fieldsplit's own tests, as its author wrote them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contract/answered.h"
#include "text/field_text.h"

namespace packplug {
namespace {

// Count field, then each item behind its length: {"a,b", "c"} gives "0000000002", "0000000003a,b",
// "0000000001c".
std::string Packed(const std::vector<std::string>& items) {
  std::string text = FieldText(static_cast<std::uint32_t>(items.size()));
  for (const std::string& item : items) {
    text += FieldText(static_cast<std::uint32_t>(item.size())) + item;
  }
  return text;
}

TEST(Fieldsplit, OneItemPerField) {
  EXPECT_EQ(Answered(Packed({"pear,apple,fig"})), Packed({"pear", "apple", "fig"}));
  // An empty field is answered as two quote characters, a length of 2, and an empty line counts as
  // one empty field.
  EXPECT_EQ(Answered(Packed({"a,,b"})), Packed({"a", "\"\"", "b"}));
  EXPECT_EQ(Answered(Packed({""})), Packed({"\"\""}));
}

TEST(Fieldsplit, QuotedFields) {
  EXPECT_EQ(Answered(Packed({"\"a,b\",c"})), Packed({"a,b", "c"}));
  // Each doubled quote inside comes back as one.
  EXPECT_EQ(Answered(Packed({"\"say \"\"hi\"\"\""})), Packed({"say \"hi\""}));
}

}  // namespace
}  // namespace packplug
