/*
 * Exercises NarrowString's construction, assignment, slicing, joining, comparison and formatting,
 * first in a single-byte code page and then with the lead bytes of code page 932 installed. Text()
 * copies the bytes up to the terminator, so equality compares contents rather than pointers, and
 * stored lengths need checks of their own. The double-byte tests rest on one difference: building
 * a value from a C string drops a lone lead byte at the end, while assigning the C string keeps
 * it. A CodePage932 object has to outlive the operations it affects, because its destructor takes
 * the lead bytes away again.
 */
#include "text/narrow_string.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "tests/text/code_page_932.h"

namespace packplug {
namespace {

std::string Text(const NarrowString& value) { return value.Bytes(); }

TEST(NarrowString, EmptyValuesAreNeverNull) {
  const NarrowString empty;
  const NarrowString fromNull(nullptr);
  for (const NarrowString* value : {&empty, &fromNull}) {
    ASSERT_NE(value->Bytes(), nullptr);
    EXPECT_EQ(value->Length(), 0u);
    EXPECT_FALSE(value->AllocationFailed());
  }
}

TEST(NarrowString, CopiesAreDeepAndAssignmentReplaces) {
  NarrowString original("abc");
  NarrowString copy(original);
  EXPECT_NE(copy.Bytes(), original.Bytes());
  EXPECT_EQ(Text(copy), "abc");

  copy = "longer text";
  EXPECT_EQ(Text(copy), "longer text");
  EXPECT_EQ(Text(original), "abc");

  copy = original;
  EXPECT_EQ(Text(copy), "abc");
  EXPECT_NE(copy.Bytes(), original.Bytes());
}

TEST(NarrowString, AssigningItsOwnBytesIsSafe) {
  NarrowString value("abcdef");
  const char* own = value.Bytes();
  value = own;
  EXPECT_EQ(value.Bytes(), own);  // nothing happened
  EXPECT_EQ(Text(value), "abcdef");

  // The source starts two bytes into the buffer that this assignment replaces, so those bytes have
  // to be read before the old buffer is given up.
  value = value.Bytes() + 2;  // a source inside the buffer being replaced
  EXPECT_EQ(Text(value), "cdef");
}

// A value keeps the bytes before a zero byte, however it was built, and its
// stored length agrees with its terminator.
TEST(NarrowString, AZeroByteEndsTheText) {
  const char bytes[] = {'a', 'b', '\0', 'd', 'e'};
  NarrowString formatted;
  // %c writes the zero into the middle of the five formatted bytes, so the number of bytes
  // formatted and the length of the text, 2, differ.
  ASSERT_TRUE(formatted.FormatInto("ab%cde", '\0'));
  // Each way of building ends at ab: three sources hold a zero after it, and the cut and joined
  // ones have to set a length of 2 themselves.
  const NarrowString built[] = {
      formatted,
      NarrowString::CopyOf({bytes, sizeof bytes}),
      NarrowString(bytes),
      NarrowString("abcde").Prefix(2),
      NarrowString("xxabyy").Slice(2, 2),
      NarrowString("a") + NarrowString("b"),
  };
  for (const NarrowString& value : built) {
    EXPECT_EQ(value.Length(), 2u) << value.Bytes();
    EXPECT_EQ(value.View().size, 2u);
    EXPECT_EQ(std::strlen(value.Bytes()), value.Length());
    EXPECT_EQ(Text(value), "ab");
  }
  NarrowString assigned;
  assigned = "abc";
  EXPECT_EQ(assigned.Length(), 3u);
  NarrowString moved = std::move(assigned);
  EXPECT_EQ(moved.Length(), 3u);
  EXPECT_EQ(assigned.Length(), 0u);  // NOLINT(bugprone-use-after-move): moved from is empty
}

struct SliceCase {
  const char* text;
  std::int64_t start;
  std::int64_t count;
  const char* expected;
};

class SliceTest : public testing::TestWithParam<SliceCase> {};

TEST_P(SliceTest, ClipsToTheText) {
  const SliceCase& c = GetParam();
  EXPECT_EQ(Text(NarrowString(c.text).Slice(c.start, c.count)), c.expected);
}

// A negative start moves to 0 without using up the count: -5 with count 2 gives ab, not an empty
// slice. A start at or past the length, 6 or 7 here, gives the empty text. The INT64_MAX rows rule
// out working out the end as start + count, since 1 + INT64_MAX overflows; the count has to be
// compared with what remains, 5 bytes.
INSTANTIATE_TEST_SUITE_P(
    Table, SliceTest,
    testing::Values(SliceCase{"abcdef", -5, 2, "ab"}, SliceCase{"abcdef", 4, 10, "ef"},
                    SliceCase{"abcdef", 7, 1, ""}, SliceCase{"abcdef", 6, 1, ""},
                    SliceCase{"abcdef", 0, 6, "abcdef"}, SliceCase{"abcdef", 2, -1, ""},
                    SliceCase{"abcdef", 1, INT64_MAX, "bcdef"},
                    SliceCase{"abcdef", INT64_MAX, INT64_MAX, ""},
                    SliceCase{"abcdef", INT64_MIN, 3, "abc"},
                    SliceCase{"abcdef", 2147483647, 2147483647, ""}, SliceCase{"", 0, 5, ""}));

TEST(NarrowString, PrefixTakesTheFirstBytes) {
  const NarrowString abc("abc");
  EXPECT_EQ(Text(abc.Prefix(-3)), "");
  EXPECT_EQ(Text(abc.Prefix(0)), "");
  EXPECT_EQ(Text(abc.Prefix(2)), "ab");
  EXPECT_EQ(Text(abc.Prefix(100)), "abc");
}

TEST(NarrowString, ConcatenationJoinsTheBytes) {
  EXPECT_EQ(Text(NarrowString("ab") + NarrowString("cd")), "abcd");
  EXPECT_EQ(Text(NarrowString() + NarrowString("cd")), "cd");
  EXPECT_EQ(Text(NarrowString("ab") + NarrowString()), "ab");
}

struct CompareCase {
  const char* a;
  const char* b;
  int sign;
};

class CompareTest : public testing::TestWithParam<CompareCase> {};

TEST_P(CompareTest, GivesTheSignOfTheFirstDifference) {
  const CompareCase& c = GetParam();
  // Both orders are reduced to -1, 0 or 1, so the table fixes the sign of the result and leaves
  // its size open.
  const int result = NarrowString(c.a).Compare(NarrowString(c.b));
  EXPECT_EQ((result > 0) - (result < 0), c.sign);
  const int reverse = NarrowString(c.b).Compare(NarrowString(c.a));
  EXPECT_EQ((reverse > 0) - (reverse < 0), -c.sign);
}

// 0x80 is 128 and sorts after a, which is 97; read as a signed char it would be -128 and sort
// before it.
INSTANTIATE_TEST_SUITE_P(Table, CompareTest,
                         testing::Values(CompareCase{"", "", 0}, CompareCase{"abc", "abc", 0},
                                         CompareCase{"abc", "abd", -1},
                                         CompareCase{"ab", "abc", -1}, CompareCase{"", "a", -1},
                                         // Bytes compare as unsigned values.
                                         CompareCase{"\x80", "a", 1},
                                         // A single-byte code page has no lead bytes.
                                         CompareCase{"\x82", "", 1}));

TEST(NarrowString, FormatIntoGivesTheWholeText) {
  const std::string ninety(90, 'x');
  NarrowString value("old");
  ASSERT_TRUE(value.FormatInto("%010d%s", 90, ninety.c_str()));
  EXPECT_EQ(Text(value), "0000000090" + ninety);  // 100 bytes: no room left in 100

  const std::string mebibyte(1 << 20, 'y');
  ASSERT_TRUE(value.FormatInto("%010d%s", 1 << 20, mebibyte.c_str()));
  EXPECT_EQ(Text(value), "0001048576" + mebibyte);

  ASSERT_TRUE(value.FormatInto("%s", ""));
  EXPECT_EQ(Text(value), "");
}

// Code page 932: 0x82 leads a two-byte character, 0xA0 can trail one.
TEST(NarrowStringDoubleByte, ALoneLeadByteAtTheEndIsDropped) {
  const CodePage932 codePage;
  struct Case {
    const char* text;
    const char* kept;
  } cases[] = {
      {"a\x82", "a"},
      {"\x82", ""},
      {"\x82\xA0", "\x82\xA0"},
      {"\x82\x82", "\x82\x82"},  // lead then trail, not two leads
      {"\x82\x82\x82", "\x82\x82"},
      {"a\xA0", "a\xA0"},  // a trail-only byte is a character of its own
  };
  // Three 0x82 bytes are read from the front: the first two make a character and the third is left
  // without a trail, so two remain.
  for (const Case& c : cases) {
    EXPECT_EQ(Text(NarrowString(c.text)), c.kept) << c.text;
    NarrowString plain;
    plain = c.text;  // assignment copies plainly
    EXPECT_EQ(Text(plain), c.text);
  }
}

TEST(NarrowStringDoubleByte, SlicesDoNotEndInHalfACharacter) {
  const CodePage932 codePage;
  const NarrowString text("a\x82\xA0z");
  EXPECT_EQ(Text(text.Slice(0, 2)), "a");
  EXPECT_EQ(Text(text.Slice(0, 3)), "a\x82\xA0");
  EXPECT_EQ(Text(text.Slice(1, 1)), "");
  EXPECT_EQ(Text(text.Slice(2, 2)), "\xA0z");  // read afresh from where the slice starts
  EXPECT_EQ(Text(text.Prefix(2)), "a");
  NarrowString endsInLead;
  // Assignment leaves the 0x82 in place, so the join can complete it with 0xA0; in the last check
  // the constructor has already dropped it from b.
  endsInLead = "a\x82";
  EXPECT_EQ(Text(endsInLead + NarrowString("\xA0")), "a\x82\xA0");
  EXPECT_EQ(Text(NarrowString("a") + NarrowString("b\x82")), "ab");
}

TEST(NarrowStringDoubleByte, CompareReadsCharacters) {
  const CodePage932 codePage;
  // A lead byte followed by the terminator ends the text.
  EXPECT_EQ(NarrowString().Compare(NarrowString("\x82")), 0);
  NarrowString loneLead;
  // The constructor would drop the 0x82 before Compare saw it; assigned, it reaches Compare, which
  // has to end the text there.
  loneLead = "a\x82";
  EXPECT_EQ(loneLead.Compare(NarrowString("a")), 0);
  // Two-byte characters compare as lead * 256 + trail.
  EXPECT_LT(NarrowString("\x82\xA0").Compare(NarrowString("\x82\xA1")), 0);
  EXPECT_GT(NarrowString("\x82\x41").Compare(NarrowString("\x82")), 0);
  // 0x82 * 256 + 0x41 is 33345, above 255 for the single byte 0xFF; comparing byte by byte would
  // put 0x82 first.
  EXPECT_GT(NarrowString("\x82\x41").Compare(NarrowString("\xFF")), 0);
}

}  // namespace
}  // namespace packplug
