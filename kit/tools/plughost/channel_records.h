// What a worker tells plughost, over a channel of its own: the plugin it
// loads shares the worker's standard handles, so nothing the plugin writes
// to them, closes or ends can count as a result. The records' kinds and
// their encoding are stated here once, for the worker that writes them and
// the parent that reads them.
//
// A record is one line: its kind's word, a space, then its text as UTF-8
// with backslashes and line breaks escaped ("\\", "\n") and carriage returns
// left out. The two status records carry the worker's status, in decimal,
// before their text.
#pragma once

#include <cstddef>
#include <string>

namespace plughost {

// A check's outcome, as a step reports it.
enum class Outcome { kOk, kWarn, kFail };

// The argument that makes plughost a worker; its channel's handle follows.
inline constexpr wchar_t kWorkerFlag[] = L"--worker-process";

enum class RecordKind {
  kOk,     // "ok": a check passed; its text is the check's line
  kWarn,   // "warn"
  kFail,   // "fail"
  kOut,    // "out": plughost's own output for standard output
  kErr,    // "err": likewise for standard error
  kCall,   // "call": a call into the plugin begins; its text names it
  kStage,  // "stage": a run of calls begins
  kEnd,    // "end STATUS": the worker's last word; no text
  kEnded,  // "ended STATUS how": how it ended early, from a handler of its own
};

struct ChannelRecord {
  RecordKind kind = RecordKind::kOk;
  int status = 0;     // kEnd and kEnded
  std::wstring text;  // all but kEnd
};

// A check's outcome as a record's kind, and back (kOk, kWarn or kFail).
RecordKind ResultKind(Outcome outcome);
Outcome ResultOutcome(RecordKind kind);

// A status record comes from handlers that must not allocate: its line, kind
// and status included, is cut to kStatusLineLongest bytes and its line
// breaks become spaces, so that it stays one line. Escaped, it fits in
// kStatusRecordRoom.
inline constexpr std::size_t kStatusLineLongest = 1022;
inline constexpr std::size_t kStatusRecordRoom = 2 * kStatusLineLongest + 2;

// The record as a line, its line break included.
std::string EncodeRecord(const ChannelRecord& record);

// A kEnd or kEnded record with narrow (UTF-8) text, `text` null for none,
// written into `out` without allocating; gives its length.
std::size_t EncodeStatusRecord(RecordKind kind, int status, const char* text,
                               char (&out)[kStatusRecordRoom]);

// The record a line holds (without its line break); false when it holds
// none that a worker writes.
bool DecodeRecord(const std::string& line, ChannelRecord* record);

}  // namespace plughost
