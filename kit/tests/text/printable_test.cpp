#include "text/printable.h"

#include <gtest/gtest.h>

#include <string>

namespace packplug {
namespace {

TEST(Printable, ShowsControlCharactersAndCutsLongText) {
  EXPECT_EQ(Printable(std::string("plain text ~")), "plain text ~");
  EXPECT_EQ(Printable(std::string("a\tb\r\n\x7f\\")), "a\\x09b\\x0D\\x0A\\x7F\\\\");
  // A narrow text's bytes above 0x7F are shown by value, whatever the code page.
  EXPECT_EQ(Printable(std::string("\xe9t\xc3\xa9")), "\\xE9t\\xC3\\xA9");
  EXPECT_EQ(Printable(std::string("abcdef"), 3), "abc...");
  EXPECT_EQ(Printable(std::wstring(L"\x00e9t\x0085\x2028")), L"\x00e9t\\x85\x2028");
  EXPECT_EQ(Printable(std::wstring(L"abcdef"), 6), L"abcdef");
}

}  // namespace
}  // namespace packplug
