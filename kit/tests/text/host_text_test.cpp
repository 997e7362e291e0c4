// The conversions between host text and NarrowString, on the real system and
// through the text platform seam.
#include "text/host_text.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "tests/text/code_page_932.h"
#include "text/text_platform.h"

namespace packplug {
namespace {

std::string Text(const NarrowString& value) { return value.Bytes(); }

std::wstring HostText(BSTR text) {
  std::wstring copy(text, SysStringLen(text));
  SysFreeString(text);
  return copy;
}

// Runs a check on a new thread whose locale is Japanese (ANSI code page 932).
template <typename Check>
void OnJapaneseThread(Check check) {
  std::thread thread([&check] {
    ASSERT_TRUE(
        SetThreadLocale(MAKELCID(MAKELANGID(LANG_JAPANESE, SUBLANG_JAPANESE_JAPAN), SORT_DEFAULT)));
    check();
  });
  thread.join();
}

// Installs a text platform for the life of the object.
class ScopedTextPlatform {
 public:
  explicit ScopedTextPlatform(const TextPlatform& platform) : platform_(platform) {
    SetTextPlatformForTesting(&platform_);
  }
  ~ScopedTextPlatform() { SetTextPlatformForTesting(nullptr); }
  ScopedTextPlatform(const ScopedTextPlatform&) = delete;
  ScopedTextPlatform& operator=(const ScopedTextPlatform&) = delete;

 private:
  TextPlatform platform_;
};

TEST(NarrowFromWide, NullAndEmptyGiveTheEmptyText) {
  EXPECT_EQ(Text(NarrowFromWide(nullptr)), "");
  EXPECT_EQ(Text(NarrowFromWide(L"")), "");
  EXPECT_EQ(Text(NarrowFromWide(L"abc")), "abc");
  EXPECT_EQ(Text(NarrowFromWide(L"ab\0cd")), "ab");
}

TEST(NarrowFromWide, UnrepresentableCharactersBecomeTheDefaultCharacter) {
  ASSERT_EQ(GetACP(), 1252u);
  EXPECT_EQ(Text(NarrowFromWide(L"a\u3042")), "a?");
  EXPECT_EQ(Text(NarrowFromWide(L"\u20AC")), "\x80");
}

TEST(NarrowFromWide, KnowsTheLengthOfWhatItKeeps) {
  EXPECT_EQ(NarrowFromWide(L"abc").Length(), 3u);
  EXPECT_EQ(NarrowFromWide(nullptr).Length(), 0u);
  // U+201A is 0x82 in code page 1252, a lead byte in 932: alone at the end,
  // the multibyte-aware copy drops it.
  const CodePage932 leadBytes;
  const NarrowString trimmed = NarrowFromWide(L"a\u201A");
  EXPECT_EQ(Text(trimmed), "a");
  EXPECT_EQ(trimmed.Length(), 1u);
  const NarrowString pair = NarrowFromWide(L"\u201A\u201A");
  EXPECT_EQ(Text(pair), "\x82\x82");
  EXPECT_EQ(pair.Length(), 2u);
}

TEST(NarrowFromWide, DecodesInTheCallingThreadsCodePage) {
  OnJapaneseThread([] {
    const NarrowString converted = NarrowFromWide(L"\u3042");
    EXPECT_EQ(Text(converted), "\x82\xA0");
    EXPECT_EQ(converted.Length(), 2u);
    // The way back is always the process's code page, 1252 here.
    EXPECT_EQ(HostText(ToHostString(converted)), L"\u201A\u00A0");
  });
}

TEST(ToHostString, EmptyTextGivesAnEmptyString) {
  const BSTR empty = ToHostString(NarrowString());
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(SysStringLen(empty), 0u);
  EXPECT_EQ(empty[0], L'\0');
  SysFreeString(empty);
  EXPECT_EQ(HostText(ToHostString(NarrowString("abc\x80"))), L"abc\u20AC");
}

TEST(ToHostString, AFailedTextGivesNull) {
  EXPECT_EQ(ToHostString(NarrowString::Failed()), nullptr);
}

// A conversion that needs three bytes for each unit: UTF-8 for U+20AC.
int WINAPI ToUtf8(UINT, DWORD flags, LPCWCH wide, int wideLength, LPSTR bytes, int capacity, LPCCH,
                  LPBOOL) {
  return WideCharToMultiByte(CP_UTF8, flags, wide, wideLength, bytes, capacity, nullptr, nullptr);
}

TEST(NarrowFromWide, SizesItsBufferByTheConversion) {
  TextPlatform utf8 = RealTextPlatform();
  utf8.wideCharToMultiByte = ToUtf8;
  const ScopedTextPlatform installed(utf8);
  EXPECT_EQ(Text(NarrowFromWide(L"\u20AC\u20AC\u20AC")), "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC");
}

int WINAPI FailingConversion(UINT, DWORD, LPCWCH, int, LPSTR, int, LPCCH, LPBOOL) { return 0; }

TEST(NarrowFromWide, AFailedConversionGivesTheEmptyText) {
  TextPlatform failing = RealTextPlatform();
  failing.wideCharToMultiByte = FailingConversion;
  const ScopedTextPlatform installed(failing);
  EXPECT_EQ(Text(NarrowFromWide(L"abc")), "");
}

int g_conversions = 0;
int g_lengthQueries = 0;
int WINAPI CountedConversion(UINT codePage, DWORD flags, LPCCH bytes, int length, LPWSTR wide,
                             int capacity) {
  ++(wide != nullptr ? g_conversions : g_lengthQueries);
  return MultiByteToWideChar(codePage, flags, bytes, length, wide, capacity);
}

TEST(ToHostString, AsksForTheLengthOnlyWhenACharacterCanTakeTwoBytes) {
  TextPlatform counted = RealTextPlatform();
  counted.multiByteToWideChar = CountedConversion;
  {
    const ScopedTextPlatform installed(counted);
    g_conversions = g_lengthQueries = 0;
    EXPECT_EQ(HostText(ToHostString(NarrowString("abc\x80"))), L"abc\u20AC");
    EXPECT_EQ(g_lengthQueries, 0);  // 1252: one unit a byte
    EXPECT_EQ(g_conversions, 1);
  }
  const CodePage932 doubleByte;
  const ScopedTextPlatform installed(counted);
  g_conversions = g_lengthQueries = 0;
  EXPECT_EQ(HostText(ToHostString(NarrowString("abc\x80"))), L"abc\u20AC");
  EXPECT_EQ(g_lengthQueries, 1);
  EXPECT_EQ(g_conversions, 1);
}
BSTR WINAPI NoHostStrings(const OLECHAR*, UINT) { return nullptr; }

TEST(ToHostString, AFailedAllocationGivesNullAndConvertsNothing) {
  TextPlatform noMemory = RealTextPlatform();
  noMemory.sysAllocStringLen = NoHostStrings;
  noMemory.multiByteToWideChar = CountedConversion;
  const ScopedTextPlatform installed(noMemory);
  g_conversions = 0;
  EXPECT_EQ(ToHostString(NarrowString("abc")), nullptr);
  EXPECT_EQ(g_conversions, 0);
}

// Action's reply conversion, in both of its ways: straight into the BSTR in a
// single-byte code page, through the packed narrow text in a double-byte one.
// Both answer what converting the packed list would.
TEST(PackedHostString, AnswersAsThePackedListInEitherKindOfCodePage) {
  const ByteView items[] = {ByteView("a\x82", 2), ByteView("bc"), ByteView(""), ByteView("d")};
  auto host = [&items] {
    const BSTR packed = PackedHostString(items, 4);
    std::wstring text = packed == nullptr ? L"(null)" : std::wstring(packed, SysStringLen(packed));
    SysFreeString(packed);
    return text;
  };
  // In 1252, 0x82 is U+201A and an item of its own right.
  EXPECT_EQ(host(),
            L"0000000002"
            L"0000000002a\u201A"
            L"0000000002bc");
  // In a double-byte code page a lone lead byte at an item's end is dropped,
  // as the multibyte-aware join drops it, after its length is written.
  const CodePage932 doubleByte;
  EXPECT_EQ(host(),
            L"0000000002"
            L"0000000002a"
            L"0000000002bc");
}

// A double-byte conversion, as in code page 932: a lead byte and its trail
// make one unit.
int WINAPI DoubleByteToWide(UINT, DWORD, LPCCH bytes, int length, LPWSTR wide, int capacity) {
  int units = 0;
  for (int at = 0; at < length; ++at, ++units) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    auto unit = static_cast<wchar_t>(byte);
    if (((byte >= 0x81 && byte <= 0x9F) || byte >= 0xE0) && at + 1 < length) {
      unit = static_cast<wchar_t>(0x3000 + static_cast<unsigned char>(bytes[++at]));
    }
    if (wide != nullptr) {
      if (units >= capacity) return 0;
      wide[units] = unit;
    }
  }
  return units;
}

// Where a character takes two bytes the reply has fewer units than bytes:
// the conversion, not the byte count, sizes the BSTR.
TEST(PackedHostString, CountsUnitsNotBytesInADoubleByteCodePage) {
  TextPlatform doubleByte = RealTextPlatform();
  doubleByte.multiByteToWideChar = DoubleByteToWide;
  const ScopedTextPlatform installed(doubleByte);
  const CodePage932 leadBytes;
  const ByteView items[] = {ByteView("a\x82\xA0", 3), ByteView("bc")};
  const BSTR packed = PackedHostString(items, 2);
  ASSERT_NE(packed, nullptr);
  EXPECT_EQ(std::wstring(packed, SysStringLen(packed)),
            L"0000000002"
            L"0000000003a\u30A0"
            L"0000000002bc");
  SysFreeString(packed);
}

// An older system, as GetVersionExA describes it.
DWORD g_platformId = 0;
DWORD g_majorVersion = 0;
BOOL g_versionAnswers = TRUE;
BOOL WINAPI OlderSystem(LPOSVERSIONINFOA info) {
  if (info->dwOSVersionInfoSize != 148) return FALSE;
  info->dwPlatformId = g_platformId;
  info->dwMajorVersion = g_majorVersion;
  return g_versionAnswers;
}

TEST(ConversionCodePage, NewerNtSystemsUseTheThreadsCodePage) {
  TextPlatform older = RealTextPlatform();
  older.getVersionExA = OlderSystem;
  const ScopedTextPlatform installed(older);
  const struct {
    DWORD platformId;
    DWORD major;
    BOOL answers;
    CodePageRoutine expected;
  } cases[] = {
      {VER_PLATFORM_WIN32_NT, 5, TRUE, &ThreadAnsiCodePage},
      {VER_PLATFORM_WIN32_NT, 10, TRUE, &ThreadAnsiCodePage},
      {VER_PLATFORM_WIN32_NT, 4, TRUE, &LocaleAnsiCodePage},
      {VER_PLATFORM_WIN32_WINDOWS, 5, TRUE, &LocaleAnsiCodePage},
      {VER_PLATFORM_WIN32_NT, 6, FALSE, &LocaleAnsiCodePage},
  };
  for (const auto& c : cases) {
    g_platformId = c.platformId;
    g_majorVersion = c.major;
    g_versionAnswers = c.answers;
    EXPECT_EQ(ChooseCodePageRoutine(), c.expected) << c.platformId << " " << c.major;
  }
  EXPECT_EQ(ThreadAnsiCodePage(), static_cast<UINT>(CP_THREAD_ACP));
}

// A thread locale whose default ANSI code page reads as given.
const char* g_localeAnswer = nullptr;
int WINAPI LocaleAnswer(LCID, LCTYPE type, LPSTR data, int capacity) {
  if (type != LOCALE_IDEFAULTANSICODEPAGE || capacity != 7 || g_localeAnswer == nullptr) return 0;
  lstrcpynA(data, g_localeAnswer, capacity);
  return lstrlenA(data) + 1;
}
UINT WINAPI ProcessCodePage() { return 1250; }

TEST(ConversionCodePage, OlderSystemsReadTheThreadLocaleAndFallBack) {
  TextPlatform older = RealTextPlatform();
  older.getLocaleInfoA = LocaleAnswer;
  older.getACP = ProcessCodePage;
  const ScopedTextPlatform installed(older);
  const struct {
    const char* answer;
    UINT expected;
  } cases[] = {
      {"932", 932}, {"1252", 1252}, {"0", 1250}, {"", 1250}, {nullptr, 1250},  // the call fails
      {"1a", 59},  // characters are read as digits without a test
  };
  for (const auto& c : cases) {
    g_localeAnswer = c.answer;
    EXPECT_EQ(LocaleAnsiCodePage(), c.expected) << (c.answer ? c.answer : "(fails)");
  }
}

TEST(ConversionCodePage, IsChosenAtTheFirstUseAndKept) {
  ForgetConversionCodePageForTesting();
  {
    TextPlatform older = RealTextPlatform();
    older.getVersionExA = OlderSystem;
    older.getLocaleInfoA = LocaleAnswer;
    const ScopedTextPlatform installed(older);
    g_platformId = VER_PLATFORM_WIN32_NT;
    g_majorVersion = 4;
    g_versionAnswers = TRUE;
    g_localeAnswer = "932";
    EXPECT_EQ(ConversionCodePage(), 932u);
    g_majorVersion = 10;  // the choice is kept, not made again
    EXPECT_EQ(ConversionCodePage(), 932u);
  }
  ForgetConversionCodePageForTesting();
  EXPECT_EQ(ConversionCodePage(), static_cast<UINT>(CP_THREAD_ACP));  // wine is NT 6 or later
}

}  // namespace
}  // namespace packplug
