/*
 * Feeds narrow request bytes to ActionReply and compares the packed bytes that come back, with the
 * administrator answer passed in as a plain bool, so no token or DLL is involved. The table runs
 * each request with both flags and builds the expected text itself, field by field. Further tests
 * look at reply sizes and at a first item of four mebibytes. The last one leaves requests aside
 * and checks PackedDescription against a list packed at run time.
 */
#include "plugin/action.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "plugin/description.h"
#include "text/field_text.h"
#include "text/packed_list.h"

namespace packplug {
namespace {

// The request goes over as a C string, so it ends at its first zero byte; a case with a zero
// inside would test only the part before it.
std::string PackedReply(const std::string& request, bool administrator) {
  return ActionReply(NarrowString(request.c_str()), administrator).Bytes();
}

struct ActionCase {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;
  std::string request;
  std::string firstArgument;  // empty: the reply is the empty list
};

class ActionReplyTest : public testing::TestWithParam<ActionCase> {};

TEST_P(ActionReplyTest, EchoesTheFirstArgumentAndTheFlag) {
  const ActionCase& c = GetParam();
  // Both flags matter for the empty list too: it carries no flag, so its ten zeros must be the
  // same either way.
  for (const bool administrator : {false, true}) {
    // The length field is worked out from the expected argument, not copied from the request:
    // LengthPastTheEnd claims 9 bytes but has 3, so the reply must say "0000000003abc". With the
    // flag set the whole text is then "0000000002", "0000000003abc", "0000000001" and "1", 34
    // bytes.
    const std::string expected =
        c.firstArgument.empty()
            ? "0000000000"
            : "0000000002" + FieldText(static_cast<std::uint32_t>(c.firstArgument.size())) +
                  c.firstArgument + "0000000001" + (administrator ? "1" : "0");
    EXPECT_EQ(PackedReply(c.request, administrator), expected);
  }
}

// A negative count gives the empty list, blanks before a count are skipped, and a count or length
// larger than what follows yields what is there.
INSTANTIATE_TEST_SUITE_P(Table, ActionReplyTest,
                         testing::Values(ActionCase{"WorkedExample",
                                                    "0000000001"
                                                    "0000000003abc",
                                                    "abc"},
                                         ActionCase{"EmptyList", "0000000000", ""},
                                         ActionCase{"EmptyText", "", ""},
                                         ActionCase{"EmptyFirstItem",
                                                    "0000000002"
                                                    "0000000000"
                                                    "0000000001b",
                                                    ""},
                                         ActionCase{"ThreeItems",
                                                    "0000000003"
                                                    "0000000001a"
                                                    "0000000002bb"
                                                    "0000000001c",
                                                    "a"},
                                         ActionCase{"CountWithNothingAfter", "0000000002", ""},
                                         ActionCase{"CountWithBlanks",
                                                    "        01"
                                                    "0000000002xy",
                                                    "xy"},
                                         ActionCase{"NegativeCount",
                                                    "-000000001"
                                                    "0000000001a",
                                                    ""},
                                         ActionCase{"LengthPastTheEnd",
                                                    "0000000001"
                                                    "0000000009abc",
                                                    "abc"},
                                         ActionCase{"HugeCount",
                                                    "2147483647"
                                                    "0000000001z",
                                                    "z"},
                                         ActionCase{"HugeLength",
                                                    "0000000001"
                                                    "2147483647tail",
                                                    "tail"},
                                         ActionCase{"Ninety",
                                                    "0000000001"
                                                    "0000000090" +
                                                        std::string(90, 'n'),
                                                    std::string(90, 'n')}),
                         [](const testing::TestParamInfo<ActionCase>& param) {
                           return std::string(param.param.name);
                         });

// A 90-byte argument makes a 121-byte reply and a 69-byte one a reply of
// exactly 100 bytes: just past and exactly at the first 100-byte buffer of a
// formatter that grows in steps of 100 bytes, where a reply could be cut.
TEST(ActionReply, RepliesOfNinetyAndSixtyNineBytes) {
  // Beside the argument a reply has 31 bytes: the count, two length fields of ten and the one-byte
  // flag, so 90 + 31 = 121 and 69 + 31 = 100.
  EXPECT_EQ(PackedReply("0000000001"
                        "0000000090" +
                            std::string(90, 'n'),
                        true)
                .size(),
            121u);
  EXPECT_EQ(PackedReply("0000000001"
                        "0000000069" +
                            std::string(69, 's'),
                        true)
                .size(),
            100u);
}

TEST(ActionReply, ALargeFirstArgumentComesBackWhole) {
  // 4 << 20 is 4194304, the number spelled out in both length fields below; change them together.
  const std::string large(4 << 20, 'L');
  EXPECT_EQ(PackedReply("0000000001"
                        "0004194304" +
                            large,
                        false),
            "0000000002"
            "0004194304" +
                large +
                "0000000001"
                "0");
}

// The description packed at build time is what the writer makes of the seven
// items, as long as the build worked out from identity.cmake.
TEST(PackedDescription, IsWhatTheWriterMakesOfTheSevenItems) {
  const ByteView packed = PackedDescription();
  const std::string description(packed.data, packed.size);
  const ByteView items[7] = {kDescriptionItems[0], kDescriptionItems[1], kDescriptionItems[2],
                             kDescriptionItems[3], kDescriptionItems[4], kDescriptionItems[5],
                             kDescriptionItems[6]};
  EXPECT_EQ(description, PackList(items, 7).Bytes());
  EXPECT_EQ(description.size(), static_cast<std::size_t>(PACKPLUG_DESCRIPTION_BYTES));
  // The count is also compared with a literal, which would catch a mistake that PackList and the
  // packed text had in common.
  EXPECT_EQ(description.substr(0, 10), "0000000007");
}

}  // namespace
}  // namespace packplug
