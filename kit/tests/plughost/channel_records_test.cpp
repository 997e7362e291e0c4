// The records a plughost worker writes on its channel, read back as the
// parent reads them: whatever the text, a record stays one line and comes
// back as it went.
#include "tools/plughost/channel/channel_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace plughost {
namespace {

// Texts a check's line, plughost's output or a call's name can hold.
const std::wstring kTexts[] = {
    L"",
    L"a plain line",
    L"tab\tseparated\tfields",
    L"two\nlines\nand a last line break\n",
    L"\n",
    L"C:\\plugins\\new\\x.dll",  // a backslash before n stays a backslash and an n
    L"ends with a backslash \\",
    L"\\\\n\\",
    L"caf\u00e9 \u65e5\u672c\u8a9e \U0001F600",
    L"mixed: \\\n\t\u00e9\\n",
};

const RecordKind kTextKinds[] = {RecordKind::kOk,    RecordKind::kWarn,    RecordKind::kFail,
                                 RecordKind::kOut,   RecordKind::kErr,     RecordKind::kCall,
                                 RecordKind::kStage, RecordKind::kProgress};

// The encoded record, checked to be one line, and what that line decodes to.
ChannelRecord RoundTrip(const ChannelRecord& sent) {
  const std::string line = EncodeRecord(sent);
  EXPECT_FALSE(line.empty());
  EXPECT_EQ(line.back(), '\n');
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
  EXPECT_EQ(line.find('\r'), std::string::npos) << line;
  ChannelRecord read;
  read.kind = RecordKind::kEnded;
  read.status = -12345;
  read.text = L"stale";
  EXPECT_TRUE(DecodeRecord(line.substr(0, line.size() - 1), &read)) << line;
  return read;
}

TEST(ChannelRecords, TextRecordsComeBackAsSent) {
  for (const RecordKind kind : kTextKinds) {
    for (const std::wstring& text : kTexts) {
      const ChannelRecord read = RoundTrip({kind, 0, text});
      EXPECT_EQ(static_cast<int>(read.kind), static_cast<int>(kind));
      EXPECT_EQ(read.text, text) << static_cast<int>(kind);
    }
  }
}

TEST(ChannelRecords, StatusRecordsComeBackAsSent) {
  for (const int status : {0, 1, 11, -1, static_cast<int>(0xC000001Du)}) {
    const ChannelRecord end = RoundTrip({RecordKind::kEnd, status, L""});
    EXPECT_EQ(static_cast<int>(end.kind), static_cast<int>(RecordKind::kEnd));
    EXPECT_EQ(end.status, status);
    EXPECT_EQ(end.text, L"");
    for (const std::wstring& text : kTexts) {
      if (text.find(L'\n') != std::wstring::npos) continue;  // see below
      const ChannelRecord ended = RoundTrip({RecordKind::kEnded, status, text});
      EXPECT_EQ(static_cast<int>(ended.kind), static_cast<int>(RecordKind::kEnded));
      EXPECT_EQ(ended.status, status);
      EXPECT_EQ(ended.text, text);
    }
  }
}

TEST(ChannelRecords, ResultOutcomesKeepTheirKind) {
  for (const Outcome outcome : {Outcome::kOk, Outcome::kWarn, Outcome::kFail}) {
    const ChannelRecord read = RoundTrip({ResultKind(outcome), 0, L"a check"});
    EXPECT_EQ(static_cast<int>(ResultOutcome(read.kind)), static_cast<int>(outcome));
  }
}

// What the encoding leaves out: carriage returns, and a handler's line
// breaks, which become spaces so that its record stays one line.
TEST(ChannelRecords, CarriageReturnsAndHandlersLineBreaksAreDropped) {
  EXPECT_EQ(RoundTrip({RecordKind::kFail, 0, L"a\r\nb\r"}).text, L"a\nb");
  EXPECT_EQ(RoundTrip({RecordKind::kEnded, 9, L"a\nb\r\nc"}).text, L"a b  c");
  char line[kStatusRecordRoom];
  const std::size_t length = EncodeStatusRecord(RecordKind::kEnded, 9, "crashed:\nhere\\", line);
  ChannelRecord read;
  ASSERT_TRUE(DecodeRecord(std::string(line, length - 1), &read));
  EXPECT_EQ(read.status, 9);
  EXPECT_EQ(read.text, L"crashed: here\\");
}

// A handler's line is cut to its longest, escapes and all, and stays in its
// room however many bytes escaping doubles.
TEST(ChannelRecords, LongStatusLinesAreCutWhole) {
  const std::string how(3 * kStatusLineLongest, '\\');
  char line[kStatusRecordRoom];
  const std::size_t length = EncodeStatusRecord(RecordKind::kEnded, 9, how.c_str(), line);
  ASSERT_LE(length, sizeof line);
  ASSERT_EQ(line[length - 1], '\n');
  ChannelRecord read;
  ASSERT_TRUE(DecodeRecord(std::string(line, length - 1), &read));
  const std::size_t prefix = std::string("ended 9 ").size();
  EXPECT_EQ(read.text, std::wstring(kStatusLineLongest - prefix, L'\\'));
}

// Lines no worker writes: the parent counts the channel as garbled.
TEST(ChannelRecords, LinesNoWorkerWritesAreRefused) {
  const std::string refused[] = {"",      "okay fine", "OK fine",   " ok",       "end",
                                 "end x", "ended ",    "ended how", "finished 0"};
  for (const std::string& line : refused) {
    ChannelRecord read;
    EXPECT_FALSE(DecodeRecord(line, &read)) << line;
  }
}

}  // namespace
}  // namespace plughost
