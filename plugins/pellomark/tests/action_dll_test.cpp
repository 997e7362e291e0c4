// Action through the loaded DLL, called as a host calls it.
#include <windows.h>
// After windows.h, which it needs.
#include <gtest/gtest.h>
#include <oleauto.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "contract/loaded_plugin.h"
#include "plugin/plugin_abi.h"
#include "tests/rights/restricted_token.h"
#include "tests/text/reference_reader.h"
#include "text/field_text.h"

namespace packplug {
namespace {

// A length field, as the host sees it.
std::wstring Field(std::size_t length) {
  return FieldText<wchar_t>(static_cast<std::uint32_t>(length));
}

// The reply to an item of `length` bytes and the flag, as the host gets it.
std::wstring ReplyOf(const std::wstring& item, std::size_t length, const wchar_t* flag) {
  return L"0000000002" + Field(length) + item + L"0000000001" + flag;
}

using ActionExport = LoadedAction;

struct HostCase {
  const char* name;
  std::wstring request;
  std::wstring reply;
};

// Arguments whose replies are 121 and exactly 100 units long: around the first
// buffer of a formatter that grows in steps of 100 bytes.
const std::wstring kNinety(90, L'n');
const std::wstring kSixtyNine(69, L's');

const HostCase kHostCases[] = {
    {"WorkedExample",
     L"0000000001"
     L"0000000003abc",
     ReplyOf(L"abc", 3, L"1")},
    {"EmptyList", L"0000000000", L"0000000000"},
    {"EmptyFirstItem",
     L"0000000002"
     L"0000000000"
     L"0000000001b",
     L"0000000000"},
    {"ThreeItems",
     L"0000000003"
     L"0000000001a"
     L"0000000001b"
     L"0000000001c",
     ReplyOf(L"a", 1, L"1")},
    {"CountOfTwoWithNothingAfter", L"0000000002", L"0000000000"},
    {"CountWithLeadingBlanks",
     L"        01"
     L"0000000002xy",
     ReplyOf(L"xy", 2, L"1")},
    {"NegativeCount",
     L"-000000001"
     L"0000000001a",
     L"0000000000"},
    {"LengthPastTheEnd",
     L"0000000001"
     L"0000000009abc",
     ReplyOf(L"abc", 3, L"1")},
    {"TextAfterTheFirstZeroUnit",
     std::wstring(L"0000000001"
                  L"0000000003ab\0c",
                  24),
     ReplyOf(L"ab", 2, L"1")},
    {"Ninety",
     L"0000000001"
     L"0000000090" +
         kNinety,
     ReplyOf(kNinety, 90, L"1")},
    {"SixtyNine",
     L"0000000001"
     L"0000000069" +
         kSixtyNine,
     ReplyOf(kSixtyNine, 69, L"1")},
    // Hostile requests: answered at once, from the request's own bytes.
    {"HugeCount",
     L"2147483647"
     L"0000000001z",
     ReplyOf(L"z", 1, L"1")},
    {"HugeLength",
     L"0000000001"
     L"2147483647tail",
     ReplyOf(L"tail", 4, L"1")},
    {"LengthThatStaysPut",
     L"2147483647"
     L"-000000010",
     L"0000000000"},
    {"LengthsThatGoRound",
     L"2147483647"
     L"0000000001X"
     L"-000000021",
     ReplyOf(L"X", 1, L"1")},
    {"BeforeTheStart",
     L"0000000003"
     L"-000000100",
     L"0000000000"},
};

TEST_F(ActionExport, AnswersEachRequestAsTheReadingRulesSay) {
  for (const HostCase& c : kHostCases) {
    EXPECT_EQ(Call(c.request.c_str()), c.reply) << c.name;
  }
  EXPECT_EQ(Call(nullptr), L"0000000000");
  EXPECT_EQ(Call(L""), L"0000000000");
  EXPECT_EQ(action_(0, 0, L"0000000000", nullptr), 0);  // no slot, no crash
}

// Replies just past and exactly at 100 units, the size of the first buffer a
// formatter that grows in steps of 100 bytes would try: neither may be cut.
TEST_F(ActionExport, RepliesAroundAHundredUnitsComeBackWhole) {
  EXPECT_EQ(Call((L"0000000001"
                  L"0000000090" +
                  kNinety)
                     .c_str())
                .size(),
            121u);
  EXPECT_EQ(Call((L"0000000001"
                  L"0000000069" +
                  kSixtyNine)
                     .c_str())
                .size(),
            100u);
}

TEST_F(ActionExport, ALargeFirstArgumentComesBackWhole) {
  const std::wstring large(4 << 20, L'L');
  EXPECT_EQ(Call((L"0000000001"
                  L"0004194304" +
                  large)
                     .c_str()),
            ReplyOf(large, 4 << 20, L"1"));
}

TEST_F(ActionExport, TheFlagIsTheCallingThreads) {
  const wchar_t* request =
      L"0000000001"
      L"0000000003abc";
  EXPECT_EQ(Call(request), ReplyOf(L"abc", 3, L"1"));
  const OwnedHandle token = RestrictedImpersonationToken();
  ASSERT_NE(token, nullptr);
  ASSERT_TRUE(SetThreadToken(nullptr, token.get()));
  EXPECT_EQ(Call(request), ReplyOf(L"abc", 3, L"0"));
  ASSERT_TRUE(RevertToSelf());
  EXPECT_EQ(Call(request), ReplyOf(L"abc", 3, L"1"));
}

TEST_F(ActionExport, DecodesInTheThreadsCodePageAndEncodesInTheProcesss) {
  ASSERT_EQ(GetACP(), 1252u);
  std::wstring reply;
  std::thread japanese([&] {
    ASSERT_TRUE(
        SetThreadLocale(MAKELCID(MAKELANGID(LANG_JAPANESE, SUBLANG_JAPANESE_JAPAN), SORT_DEFAULT)));
    // U+3042 is the two bytes 82 A0 in code page 932, which read back in
    // code page 1252 as U+201A U+00A0.
    reply = Call(
        L"0000000001"
        L"0000000002\u3042");
  });
  japanese.join();
  EXPECT_EQ(reply,
            L"0000000002"
            L"0000000002\u201A\u00A0"
            L"0000000001"
            L"1");
}

TEST_F(ActionExport, ManyThreadsEachGetTheirOwnReply) {
  EXPECT_EQ(
      WrongAnswersOnMixedThreads([this](int thread, bool impersonating) {
        int wrong = 0;
        for (int call = 0; call < 1000; ++call) {
          const std::wstring item = L"t" + std::to_wstring(thread) + L"c" + std::to_wstring(call);
          const std::wstring request = L"0000000001" + Field(item.size()) + item;
          wrong += Call(request.c_str()) != ReplyOf(item, item.size(), impersonating ? L"0" : L"1");
        }
        return wrong;
      }),
      0);
}

}  // namespace
}  // namespace packplug

namespace packplug {
namespace {

// What the reading rules answer for a request on an administrator's thread
// whose code page is the process's: worked out with the reference reader.
std::wstring ExpectedReply(const std::wstring& request) {
  std::string narrow;
  if (!request.empty()) {
    const int size =
        WideCharToMultiByte(CP_ACP, 0, request.c_str(), -1, nullptr, 0, nullptr, nullptr);
    narrow.resize(static_cast<std::size_t>(size));
    WideCharToMultiByte(CP_ACP, 0, request.c_str(), -1, narrow.data(), size, nullptr, nullptr);
    narrow.resize(std::strlen(narrow.c_str()));
  }
  const ReferenceList reference = ReferenceUnpack(narrow, 1);
  if (reference.items.empty() || reference.items[0].empty()) return L"0000000000";
  const std::string& first = reference.items[0];
  std::wstring wide(first.size(), L'\0');
  wide.resize(static_cast<std::size_t>(
      MultiByteToWideChar(CP_ACP, 0, first.data(), static_cast<int>(first.size()), wide.data(),
                          static_cast<int>(wide.size()))));
  return ReplyOf(wide, first.size(), L"1");
}

TEST_F(ActionExport, HostileRequestsGetTheReplyTheRulesGive) {
  const wchar_t* const numbers[] = {
      L"2147483647", L"2147483648", L"4294967295", L"4294967296",      L"4294967297",
      L"9999999999", L"-214748364", L"-000000001", L"-000000010",      L"-000000021",
      L"-000000100", L"+000000001", L"+-00000001", L" \t\n\v\f\r0001", L"00000000x1",
      L"abcdefghij", L"          ", L"0000000000", L"0000000001",      L"0000000003",
  };
  std::vector<std::wstring> requests;
  for (const wchar_t* count : numbers) {
    for (const wchar_t* length : numbers) {
      requests.push_back(std::wstring(count) + length + L"abc" + L"0000000001z");
    }
  }
  // Every prefix of well-formed lists: cut at each field boundary and between.
  for (const std::wstring& whole : {std::wstring(L"0000000002"
                                                 L"0000000003abc"
                                                 L"0000000001"
                                                 L"1"),
                                    std::wstring(L"0000000003"
                                                 L"0000000001a"
                                                 L"0000000002bb"
                                                 L"0000000003ccc")}) {
    for (std::size_t cut = 0; cut <= whole.size(); ++cut) requests.push_back(whole.substr(0, cut));
  }
  // Unpaired surrogates become the code page's default character.
  requests.push_back(
      L"0000000001"
      L"0000000003a\xD800"
      L"b");
  requests.push_back(
      L"0000000001"
      L"0000000002\xDC00\xD800");
  for (std::size_t index = 0; index < requests.size(); ++index) {
    EXPECT_EQ(Call(requests[index].c_str()), ExpectedReply(requests[index])) << "request " << index;
  }
  // The reference agrees with the worked example, so it is not vacuous.
  EXPECT_EQ(ExpectedReply(L"0000000001"
                          L"0000000003abc"),
            ReplyOf(L"abc", 3, L"1"));
}

TEST_F(ActionExport, SixteenMebibytesComeBackWhole) {
  const std::wstring large(16 << 20, L'M');
  EXPECT_EQ(Call((L"0000000001"
                  L"0016777216" +
                  large)
                     .c_str()),
            ReplyOf(large, 16 << 20, L"1"));
}

}  // namespace
}  // namespace packplug
