/*
 * Feeds CheckPackedList well-formed and broken packed texts and compares its verdict, its message
 * and the offset where the text breaks.
 */
#include "text/packed_list_check.h"

#include <gtest/gtest.h>

#include <string>

namespace packplug {
namespace {

struct CheckCase {
  std::string text;
  std::size_t offset;  // where it breaks; 0 and an empty problem when well-formed
  std::string problem;
};

TEST(CheckPackedList, SaysWhereATextBreaks) {
  // Offsets count from the start of the text: 10 for the count field, 10 for the length and 1 for
  // the a make 21. Blanks in a field are a fault here, though UnpackList reads them as leading
  // space.
  const CheckCase cases[] = {
      {"0000000000", 0, ""},
      {"0000000002"
       "0000000003abc"
       "0000000001"
       "1",
       0, ""},
      {"", 0, "the count field is not ten digits"},
      {"        02"
       "0000000001a",
       0, "the count field is not ten digits"},
      {"2147483648", 0, "the count is above 2147483647"},
      {"0000000002"
       "0000000001a",
       21, "the text ends after 1 of 2 items"},
      {"0000000001"
       "00000x0001a",
       10, "the length field of item 1 is not ten digits"},
      {"0000000001"
       "0000000000",
       10, "item 1 is empty"},
      {"0000000001"
       "0000000009abc",
       10, "item 1 announces 9 bytes but 3 follow"},
      {"0000000001"
       "3000000000abc",
       10, "the length of item 1 is above 2147483647"},
      {"0000000001"
       "0000000001ab",
       21, "1 bytes follow the last item"},
  };
  for (const CheckCase& c : cases) {
    const PackedListCheck check = CheckPackedList({c.text.data(), c.text.size()});
    // A text can break at offset 0 too, so the empty problem is what marks a good row.
    EXPECT_EQ(check.wellFormed, c.problem.empty()) << c.text;
    EXPECT_EQ(check.problem, c.problem) << c.text;
    EXPECT_EQ(check.offset, c.offset) << c.text;
  }
}

}  // namespace
}  // namespace packplug
