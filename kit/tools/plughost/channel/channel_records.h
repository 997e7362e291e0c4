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
#include <cstdint>
#include <string>

#include "tools/plughost/reports/outcome.h"

namespace plughost {

// The argument that makes plughost a worker; its channel's handle follows.
inline constexpr wchar_t kWorkerFlag[] = L"--worker-process";

enum class RecordKind {
  kOk,         // "ok": a check passed; its text is the check's line
  kWarn,       // "warn"
  kFail,       // "fail"
  kOut,        // "out": plughost's own output for standard output
  kErr,        // "err": likewise for standard error
  kCall,       // "call": a call into the plugin begins; its text names it
  kStage,      // "stage": a run of calls begins
  kEnd,        // "end STATUS": the worker's last word; no text
  kEnded,      // "ended STATUS how": how it ended early, from a handler of its own
  kPluginOut,  // "plugin-out": bytes the plugin wrote to standard output, for showing
  kPluginErr,  // "plugin-err": likewise to standard error
  kProgress,   // "progress": a call of the run returned; no text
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

// Sealed records. A plugin runs in the worker's process and can find the
// channel's handle, so a line counts only when sealed: the worker picks a key
// before it loads the plugin and sends it first, as "key HEX"; every record
// after it is "SEQUENCE MAC RECORD", its sequence one more than the last
// one's and its MAC SipHash-2-4 of the sequence and the record under that
// key. A plugin that writes to the channel without the key is caught; one
// that reads the key from the worker's memory is not (plughost is not a
// sandbox).
struct ChannelKey {
  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;
};
// The key's own line, its line break included, and back (without it).
std::string EncodeKeyRecord(const ChannelKey& key);
bool DecodeKeyRecord(const std::string& line, ChannelKey* key);

// The room a seal's prefix takes before a record.
inline constexpr std::size_t kSealRoom = 48;
// Writes the prefix that seals `record` (its line break included or not,
// the same either way) as number `sequence` into `out`; gives its length.
// Allocates nothing.
std::size_t SealPrefix(const ChannelKey& key, std::uint64_t sequence, const char* record,
                       std::size_t length, char (&out)[kSealRoom]);
// The sealed line's record (without its line break) and sequence; false when
// its seal is not the key's.
bool OpenSealedRecord(const ChannelKey& key, const std::string& line, std::uint64_t* sequence,
                      std::string* record);

}  // namespace plughost
