/*
 * Turns channel records into escaped lines and back, and maps check outcomes to record kinds.
 * EncodeRecord builds ordinary records in a string and hands status records to EncodeStatusRecord,
 * which works in a fixed buffer so that a handler can call it without allocating. DecodeRecord
 * reverses both: it splits off the kind's word, reads a status where the kind has one, and
 * unescapes the rest.
 */
#include "tools/plughost/channel_records.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "tools/plughost/unicode_text.h"

namespace plughost {
namespace {

// In RecordKind's order.
const char* const kWords[] = {"ok", "warn", "fail", "out", "err", "call", "stage", "end", "ended"};
// Word indexes the table by kind and DecodeRecord turns an index back into a kind, so the two must
// match in length and order. The check counts up to kEnded, which must therefore stay the last
// kind.
static_assert(std::size(kWords) == static_cast<std::size_t>(RecordKind::kEnded) + 1);

const char* Word(RecordKind kind) { return kWords[static_cast<std::size_t>(kind)]; }

bool IsStatusKind(RecordKind kind) {
  return kind == RecordKind::kEnd || kind == RecordKind::kEnded;
}

// Appends one byte of text as a record carries it; gives the bytes that
// takes (0 for a carriage return).
std::size_t Escaped(char byte, char* out) {
  if (byte == '\\' || byte == '\n') {
    out[0] = '\\';
    out[1] = byte == '\n' ? 'n' : '\\';
    return 2;
  }
  if (byte == '\r') return 0;
  out[0] = byte;
  return 1;
}

// Takes each escaped pair whole, so an escaped backslash followed by an n gives a backslash and an
// n, not a line break. A lone backslash at the end is kept.
std::string Unescaped(const std::string& text) {
  std::string bytes;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\\' && at + 1 < text.size()) {
      ++at;
      bytes += text[at] == 'n' ? '\n' : text[at];
    } else {
      bytes += text[at];
    }
  }
  return bytes;
}

}  // namespace

// Whatever is neither kOk nor kWarn becomes a failure, here and in ResultOutcome, so an unexpected
// value cannot pass for a success.
RecordKind ResultKind(Outcome outcome) {
  switch (outcome) {
    case Outcome::kOk:
      return RecordKind::kOk;
    case Outcome::kWarn:
      return RecordKind::kWarn;
    case Outcome::kFail:
      break;
  }
  return RecordKind::kFail;
}

Outcome ResultOutcome(RecordKind kind) {
  return kind == RecordKind::kOk     ? Outcome::kOk
         : kind == RecordKind::kWarn ? Outcome::kWarn
                                     : Outcome::kFail;
}

std::string EncodeRecord(const ChannelRecord& record) {
  if (IsStatusKind(record.kind)) {
    char line[kStatusRecordRoom];
    const std::string text = ToUtf8(record.text);
    const std::size_t length = EncodeStatusRecord(
        record.kind, record.status, record.kind == RecordKind::kEnd ? nullptr : text.c_str(), line);
    return std::string(line, length);
  }
  std::string line = Word(record.kind);
  line += ' ';
  for (const char byte : ToUtf8(record.text)) {
    char escaped[2];
    line.append(escaped, Escaped(byte, escaped));
  }
  line += '\n';
  return line;
}

std::size_t EncodeStatusRecord(RecordKind kind, int status, const char* text,
                               char (&out)[kStatusRecordRoom]) {
  int prefix = text == nullptr ? std::snprintf(out, sizeof out, "%s %d", Word(kind), status)
                               : std::snprintf(out, sizeof out, "%s %d ", Word(kind), status);
  if (prefix < 0) prefix = 0;
  std::size_t length = static_cast<std::size_t>(prefix);
  const std::size_t textLongest =
      kStatusLineLongest > length ? kStatusLineLongest - length : std::size_t{0};
  // Counts bytes before escaping. After "ended 3 " (8 bytes) 1014 bytes of text fit; even if each
  // doubles, 8 + 2028 and the line break stay within the 2046 of the buffer.
  for (std::size_t at = 0; text != nullptr && at < textLongest && text[at] != '\0'; ++at) {
    const char byte = text[at] == '\n' || text[at] == '\r' ? ' ' : text[at];
    length += Escaped(byte, out + length);
  }
  out[length++] = '\n';
  return length;
}

bool DecodeRecord(const std::string& line, ChannelRecord* record) {
  const std::size_t space = line.find(' ');
  const std::string word = line.substr(0, space);
  const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
  const auto* found = std::find_if(std::begin(kWords), std::end(kWords),
                                   [&word](const char* candidate) { return word == candidate; });
  if (found == std::end(kWords)) return false;
  record->kind = static_cast<RecordKind>(found - std::begin(kWords));
  record->status = 0;
  if (!IsStatusKind(record->kind)) {
    record->text = FromUtf8(Unescaped(rest));
    return true;
  }
  char* after = nullptr;
  const long status = std::strtol(rest.c_str(), &after, 10);
  // A status kind without digits is refused. The record's kind and status are already overwritten
  // by then, so a caller must not use the record after false.
  if (after == rest.c_str()) return false;
  record->status = static_cast<int>(status);
  // Drops just the one space that separates the status from the text, so spaces that begin the
  // text itself survive.
  record->text = FromUtf8(Unescaped(*after == ' ' ? std::string(after + 1) : std::string(after)));
  return true;
}

}  // namespace plughost
