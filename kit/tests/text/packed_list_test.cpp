/*
 * Tests PackList and UnpackList against texts written out by hand and against two counterparts,
 * ReferencePack below and ReferenceUnpack from the included reader. A packed text is a
 * ten-character count followed, for each item, by a ten-character length and the bytes. The writer
 * ends the list at the first empty item; the reader follows whatever the lengths say, so a
 * negative one moves it back over text it has read. The read table gives expected items directly
 * and then compares the same text with the reference, which is all that the random texts rely on.
 */
#include "text/packed_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tests/text/code_page_932.h"
#include "tests/text/reference_reader.h"
#include "text/field_text.h"

namespace packplug {
namespace {

std::string Text(const NarrowString& value) { return value.Bytes(); }
// A view's size may come from a broken length, so one above 1 GiB is reported as a failure and
// read as empty instead of being copied.
std::string Text(ByteView view) {
  if (view.size > 1u << 30) ADD_FAILURE() << "item of " << view.size << " bytes";
  return view.size > 1u << 30 ? std::string() : std::string(view.data, view.size);
}

// The writer exactly as the format describes it: each field formatted with
// "%010d%s" and joined by concatenation, then the count formatted in front.
std::string ReferencePack(const std::vector<std::string>& items) {
  NarrowString accumulator;
  int counter = 0;
  for (const std::string& item : items) {
    const NarrowString value(item.c_str());
    NarrowString plain;
    // Assignment keeps a lone lead byte, so it is Compare that finds such an item equal to the
    // empty text and ends the list.
    plain = item.c_str();
    if (plain.Compare(NarrowString()) == 0) break;
    NarrowString field;
    // The length is the item's full size even where its last byte is then dropped: in code page
    // 932 a\x82 is announced as 2 and only a follows.
    field.FormatInto("%010d%s", static_cast<int>(item.size()), item.c_str());
    accumulator = accumulator + field;
    ++counter;
  }
  NarrowString result;
  result.FormatInto("%010d%s", counter, accumulator.Bytes());
  return result.Bytes();
}

NarrowString Pack(const std::vector<std::string>& items) {
  std::vector<ByteView> views;
  for (const std::string& item : items) views.emplace_back(item.data(), item.size());
  return PackList(views.data(), views.size());
}

// Compares the count and the items of one text with the reference reader. The ASSERT lines leave
// only this helper when they fail, so the calling test goes on.
void ExpectReadsLikeTheRules(const std::string& packed) {
  const ReferenceList reference = ReferenceUnpack(packed, INT32_MAX);
  const std::int32_t count = reference.count;
  const std::vector<std::string>& expected = reference.items;
  const UnpackedList list = UnpackList(NarrowString(packed.c_str()));
  ASSERT_EQ(list.Count(), count) << packed;
  // The loop runs over the items the reference listed, not up to the count, which can be
  // 2147483647 or negative.
  for (std::size_t index = 0; index < expected.size(); ++index) {
    ASSERT_EQ(Text(list.ItemView(static_cast<std::int64_t>(index))), expected[index])
        << packed << " item " << index;
  }
  EXPECT_EQ(Text(list.ItemView(count)), "");
  EXPECT_EQ(Text(list.ItemView(-1)), "");
}

TEST(PackList, PacksTheWorkedExample) {
  EXPECT_EQ(Text(PackList({"abc", "1"})),
            "0000000002"
            "0000000003abc"
            "0000000001"
            "1");
}

TEST(PackList, StopsAtTheFirstEmptyItem) {
  EXPECT_EQ(Text(PackList({})), "0000000000");
  EXPECT_EQ(Text(PackList({""})), "0000000000");
  EXPECT_EQ(Text(PackList({"", "a"})), "0000000000");
  // The count is of items written, so the empty item and the b after it leave no trace.
  EXPECT_EQ(Text(PackList({"a", "", "b"})),
            "0000000001"
            "0000000001a");
}

TEST(PackList, WritesLongItemsWhole) {
  const std::string ninety(90, 'n');
  EXPECT_EQ(Text(PackList({ninety.c_str()})),
            "0000000001"
            "0000000090" +
                ninety);
  const std::string large(4 << 20, 'L');
  EXPECT_EQ(Text(PackList({ByteView(large.data(), large.size()), "0"})),
            "0000000002"
            "0004194304" +
                large +
                "0000000001"
                "0");
}

TEST(PackList, MatchesTheFormattedWriter) {
  const std::vector<std::vector<std::string>> lists = {
      {},
      {"a"},
      {"abc", "1"},
      {"x", "yy", "", "zzz"},
      {std::string(250, 'q'), "r"},
      {"\x82\xA0", "\x82", "after"},
      {"a\x82", "b"},
      {"\x82\xA0\x82", "c"},
  };
  for (const auto& items : lists) EXPECT_EQ(Text(Pack(items)), ReferencePack(items));
  // In a double-byte code page a lone lead byte ends an item, or the list.
  const CodePage932 codePage;
  // The same lists can give other texts now: \x82 was an item in the run above and here it ends
  // the list, so the item behind it is no longer packed.
  for (const auto& items : lists) EXPECT_EQ(Text(Pack(items)), ReferencePack(items));
  EXPECT_EQ(Text(Pack({"\x82", "b"})), "0000000000");
  EXPECT_EQ(Text(Pack({"a\x82", "b"})),
            "0000000002"
            "0000000002a"
            "0000000001b");
}

struct ReadCase {
  const char* name;
  std::string packed;
  std::int32_t count;
  std::vector<std::string> items;  // the first items expected
};

class UnpackListTest : public testing::TestWithParam<ReadCase> {};

TEST_P(UnpackListTest, ReadsAsTheRulesSay) {
  const ReadCase& c = GetParam();
  const UnpackedList list = UnpackList(NarrowString(c.packed.c_str()));
  EXPECT_EQ(list.Count(), c.count);
  for (std::size_t index = 0; index < c.items.size(); ++index) {
    // Item() is checked against the table here; the helper called next checks ItemView(). Where a
    // row has count 0 and lists one empty item, that tests an index outside the list.
    EXPECT_EQ(Text(list.Item(static_cast<std::int64_t>(index))), c.items[index]) << index;
  }
  ExpectReadsLikeTheRules(c.packed);
}

// After a field at position p with length n, the next field is at p + 10 + n. In Cycle the field
// at 21 holds -21, so the reader goes to 21 + 10 - 21 = 10 and meets X again. In
// NegativeLengthIsEmpty it goes from 10 to 17, reads 0030000000 there as a length, and the item
// from 27 is cut at the end of the text to 001a. In JustBeforeTheStart it lands on -5, where the
// count field stands in for the length and gives 3: bytes 5 to 7 are 000.
INSTANTIATE_TEST_SUITE_P(
    Table, UnpackListTest,
    testing::Values(ReadCase{"WorkedExample",
                             "0000000002"
                             "0000000003abc"
                             "0000000001"
                             "1",
                             2,
                             {"abc", "1"}},
                    ReadCase{"EmptyList", "0000000000", 0, {""}},
                    ReadCase{"EmptyText", "", 0, {""}},
                    ReadCase{"NotANumber",
                             "x000000001"
                             "0000000001a",
                             0,
                             {""}},
                    ReadCase{"CountWithNothingAfter", "0000000002", 2, {"", ""}},
                    ReadCase{"LengthPastTheEnd",
                             "0000000001"
                             "0000000009abc",
                             1,
                             {"abc"}},
                    ReadCase{"LeadingBlanks",
                             "        02"
                             "0000000001a"
                             "0000000001b",
                             2,
                             {"a", "b"}},
                    ReadCase{"AllWhiteSpace",
                             " \t\n\v\f\r  01"
                             "0000000001a",
                             1,
                             {"a"}},
                    ReadCase{"NegativeCount",
                             "-000000001"
                             "0000000001a",
                             -1,
                             {""}},
                    ReadCase{"PlusSign",
                             "+000000001"
                             "0000000001a",
                             1,
                             {"a"}},
                    ReadCase{"SignWithoutDigits",
                             "-"
                             "0000000001a",
                             0,
                             {}},
                    ReadCase{"DigitsStopAtANonDigit",
                             "0000000001"
                             "00003xxxxxabcdef",
                             1,
                             {"abc"}},
                    ReadCase{"ShortCountField", "1", 1, {""}},
                    ReadCase{"TextAfterTheLastItemIgnored",
                             "0000000001"
                             "0000000001ab",
                             1,
                             {"a"}},
                    ReadCase{"NegativeLengthIsEmpty",
                             "0000000002"
                             "-000000003"
                             "0000000001a",
                             2,
                             {"", "001a"}},
                    // Ten digits above 2147483647 keep their low 32 bits.
                    ReadCase{"WrappingCount",
                             "4294967298"
                             "0000000001a"
                             "0000000001b",
                             2,
                             {"a", "b"}},
                    ReadCase{"WrappingLength",
                             "0000000001"
                             "4294967297ab",
                             1,
                             {"a"}},
                    ReadCase{"HugeLength",
                             "0000000002"
                             "2147483647abc",
                             2,
                             {"abc", ""}},
                    ReadCase{"MostNegativeLength",
                             "0000000002"
                             "-2147483648",
                             2,
                             {"", "00"}},
                    // -10 keeps the reader on one field for ever; -21 takes it back two.
                    ReadCase{"StuckOnOneField",
                             "0000000005"
                             "-000000010",
                             5,
                             {"", "", "", "", ""}},
                    ReadCase{"Cycle",
                             "0000000006"
                             "0000000001X"
                             "-000000021",
                             6,
                             {"X", "", "X", "", "X"}},
                    // Back before the start every field reads as the count field.
                    ReadCase{"BeforeTheStart",
                             "0000000003"
                             "-000000100",
                             3,
                             {"", "000", "000"}},
                    ReadCase{"JustBeforeTheStart",
                             "0000000003"
                             "-000000025"
                             "abcdefghij",
                             3,
                             {"", "000", "25a"}}),
    [](const testing::TestParamInfo<ReadCase>& param) { return std::string(param.param.name); });

TEST(UnpackList, AHugeCountCostsNoMoreThanTheText) {
  // The argument is a temporary that is gone after this statement, so the views read below cannot
  // depend on it. Index 2147483646 is the last one announced, far beyond the single item present.
  const UnpackedList list =
      UnpackList(NarrowString("2147483647"
                              "0000000001a"));
  EXPECT_EQ(list.Count(), 2147483647);
  EXPECT_EQ(Text(list.ItemView(0)), "a");
  EXPECT_EQ(Text(list.ItemView(1)), "");
  EXPECT_EQ(Text(list.ItemView(2147483646)), "");
}

TEST(UnpackList, RepeatingItemsAreAnsweredAtEveryIndex) {
  // Items X, "" over and over, two billion of them.
  const UnpackedList list =
      UnpackList(NarrowString("2147483647"
                              "0000000001X"
                              "-000000021"));
  // X is at the even indexes, since every second field is the -21 that leads back, and 2147483646
  // is even. Walking there item by item would take two billion steps; the repeat gives the answer
  // without them.
  EXPECT_EQ(Text(list.ItemView(2147483646)), "X");
  EXPECT_EQ(Text(list.ItemView(2147483645)), "");
  // Far before the start: the whole text, 4634 times, as the reader climbs back.
  const std::string climbing =
      "0000046340"
      "-214748364";
  const UnpackedList list2 = UnpackList(NarrowString(climbing.c_str()));
  // Item 0 has the negative length, which leaves the reader at 20 - 214748364 = -214748344. Each
  // field before the start reads as 46340, so each step gains 46350 bytes, and an item that begins
  // before the text and runs past its end is all 20 bytes. Item 4634 has its field at -8794; the
  // step after it lands at 37556, beyond the text, so item 4635 is empty.
  EXPECT_EQ(Text(list2.ItemView(1)), climbing);
  EXPECT_EQ(Text(list2.ItemView(4634)), climbing);
  EXPECT_EQ(Text(list2.ItemView(4635)), "");
  ExpectReadsLikeTheRules(climbing);
}

TEST(UnpackList, ReadsBackWhatTheWriterWrote) {
  // Items that look like count or length fields, and a lone space, come back unchanged because the
  // announced length alone decides where an item ends.
  const std::vector<std::vector<std::string>> lists = {
      {},
      {"a"},
      {"abc", "1"},
      {std::string(1000, 'z'), "0000000002", "-1", " "},
  };
  for (const auto& items : lists) {
    const UnpackedList list = UnpackList(Pack(items));
    ASSERT_EQ(list.Count(), static_cast<std::int32_t>(items.size()));
    for (std::size_t index = 0; index < items.size(); ++index) {
      EXPECT_EQ(Text(list.Item(static_cast<std::int64_t>(index))), items[index]);
    }
  }
}

TEST(UnpackList, KeepsWholeCharactersInADoubleByteCodePage) {
  const CodePage932 codePage;
  EXPECT_EQ(Text(UnpackList(NarrowString("0000000001"
                                         "0000000002\x82\xA0"))
                     .ItemView(0)),
            "\x82\xA0");
  // An item cut in the middle of a character loses its lead byte.
  EXPECT_EQ(Text(UnpackList(NarrowString("0000000001"
                                         "0000000002a\x82\xA0"))
                     .ItemView(0)),
            "a");
}

TEST(UnpackList, AgreesWithTheRulesOnRandomTexts) {
  // Texts made of fields that point every way, short enough for the rules to
  // be followed item by item.
  const char* const pieces[] = {"0000000003", "0000000001", "-000000010", "-000000015",
                                "-000000030", "0000000000", "        -9", "+000000004",
                                "abc",        "x",          "-",          "2147483647"};
  // A fixed seed and plain remainders give the same texts in each run; the standard library's
  // distributions may differ between implementations.
  std::mt19937 random(20261214);
  for (int round = 0; round < 3000; ++round) {
    std::string packed = FieldText(static_cast<std::uint32_t>(random() % 40));
    const unsigned pieceCount = random() % 8;
    for (unsigned piece = 0; piece < pieceCount; ++piece) {
      // Pieces shorter than ten characters shift the ones after them, so fields also get read
      // across the joins.
      packed += pieces[random() % (sizeof pieces / sizeof *pieces)];
    }
    // Names the text in a failure reported from inside the helper, so it comes after the last
    // piece is added.
    SCOPED_TRACE(packed);
    ExpectReadsLikeTheRules(packed);
  }
}

}  // namespace
}  // namespace packplug
