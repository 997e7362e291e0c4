#include "text/printable.h"

#include <gtest/gtest.h>

#include <string>

namespace packplug {
namespace {

TEST(Printable, ShowsControlCharactersAndCutsLongText) {
  EXPECT_EQ(Printable(std::string("plain text ~\\")), "plain text ~\\");
  EXPECT_EQ(Printable(std::string("a\tb\r\n\x7f")), "a\\x09b\\x0D\\x0A\\x7F");
  // A narrow text's bytes above 0x7F are shown by value, whatever the code page.
  EXPECT_EQ(Printable(std::string("\xe9t\xc3\xa9")), "\\xE9t\\xC3\\xA9");
  EXPECT_EQ(Printable<wchar_t>(std::string("n\x01\xff")), L"n\\x01\\xFF");
  EXPECT_EQ(Printable(std::string("abcdef"), 3), "abc...");
  EXPECT_EQ(Printable(std::string("abcdef"), 6), "abcdef");
  // UTF-16: C1 controls escaped, the rest of the BMP and pairs as they are,
  // an unpaired surrogate or a noncharacter as U+FFFD.
  EXPECT_EQ(Printable(std::wstring(L"\x00e9t\x0085\x2028")), L"\x00e9t\\x85\x2028");
  const std::wstring pair = {L'a', wchar_t(0xD83D), wchar_t(0xDE00)};
  EXPECT_EQ(Printable(pair), pair);
  const std::wstring unpaired = {wchar_t(0xDE00), wchar_t(0xD83D), L'b', wchar_t(0xFFFF)};
  EXPECT_EQ(Printable(unpaired),
            L"\xFFFD\xFFFD"
            L"b\xFFFD");
}

}  // namespace
}  // namespace packplug
