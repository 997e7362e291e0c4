/*
 * Turns channel records into single lines of text and back, and seals such lines so that the
 * reader can tell who wrote them. The writer encodes a record, then puts in front of it the prefix
 * from SealPrefix, made of a sequence number and a MAC over both. The reader goes the other way:
 * OpenSealedRecord checks and strips the prefix, and DecodeRecord parses what is left. Both ends
 * need the same ChannelKey, which travels as a key record of its own. OpenSealedRecord hands back
 * the sequence number without judging its order, which is left to the caller.
 */
#include "tools/plughost/channel/channel_records.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "tools/plughost/reports/unicode_text.h"

namespace plughost {
namespace {

// In RecordKind's order.
const char* const kWords[] = {"ok",    "warn", "fail",  "out",        "err",        "call",
                              "stage", "end",  "ended", "plugin-out", "plugin-err", "progress"};
// Checks the number of words, not their order: a new kind needs its word at the same position, and
// kProgress has to stay the last kind.
static_assert(std::size(kWords) == static_cast<std::size_t>(RecordKind::kProgress) + 1);

const char* Word(RecordKind kind) { return kWords[static_cast<std::size_t>(kind)]; }

bool IsStatusKind(RecordKind kind) {
  return kind == RecordKind::kEnd || kind == RecordKind::kEnded;
}

// Appends one byte of text as a record carries it; gives the bytes that
// takes (0 for a carriage return).
std::size_t Escaped(char byte, char* out) {
  // A line break inside the text would end the record early, so it travels as a backslash and 'n',
  // and a backslash is doubled to keep the two apart. Working byte by byte is sound for UTF-8,
  // whose multi-byte characters contain neither value.
  if (byte == '\\' || byte == '\n') {
    out[0] = '\\';
    out[1] = byte == '\n' ? 'n' : '\\';
    return 2;
  }
  if (byte == '\r') return 0;
  out[0] = byte;
  return 1;
}

std::string Unescaped(const std::string& text) {
  std::string bytes;
  for (std::size_t at = 0; at < text.size(); ++at) {
    // Pairs are taken from left to right, so two backslashes and an 'n' give one backslash and an
    // 'n', not a line break. A lone backslash at the end is kept as it is.
    if (text[at] == '\\' && at + 1 < text.size()) {
      ++at;
      bytes += text[at] == 'n' ? '\n' : text[at];
    } else {
      bytes += text[at];
    }
  }
  return bytes;
}

// bits must be from 1 to 63; with 0 the right shift would be by 64, which is undefined.
std::uint64_t Rotated(std::uint64_t value, int bits) {
  return (value << bits) | (value >> (64 - bits));
}

// SipHash-2-4 of the sequence (8 bytes, little-endian) and the record's
// bytes, its line break left out.
std::uint64_t Mac(const ChannelKey& key, std::uint64_t sequence, const char* record,
                  std::size_t length) {
  // The writer's record ends in a line break that the reader may already have cut off; leaving it
  // out gives both the same MAC.
  if (length > 0 && record[length - 1] == '\n') --length;
  std::uint64_t v0 = 0x736f6d6570736575ull ^ key.k0;
  std::uint64_t v1 = 0x646f72616e646f6dull ^ key.k1;
  std::uint64_t v2 = 0x6c7967656e657261ull ^ key.k0;
  std::uint64_t v3 = 0x7465646279746573ull ^ key.k1;
  auto round = [&] {
    v0 += v1;
    v1 = Rotated(v1, 13) ^ v0;
    v0 = Rotated(v0, 32);
    v2 += v3;
    v3 = Rotated(v3, 16) ^ v2;
    v0 += v3;
    v3 = Rotated(v3, 21) ^ v0;
    v2 += v1;
    v1 = Rotated(v1, 17) ^ v2;
    v2 = Rotated(v2, 32);
  };
  auto compress = [&](std::uint64_t word) {
    v3 ^= word;
    round();
    round();
    v0 ^= word;
  };
  const std::size_t total = 8 + length;
  auto byteAt = [&](std::size_t at) -> std::uint64_t {
    // The cast to unsigned char keeps a byte of 0x80 or more from being sign-extended over the
    // other bytes of the word.
    return at < 8 ? (sequence >> (8 * at)) & 0xFF : static_cast<unsigned char>(record[at - 8]);
  };
  std::size_t at = 0;
  for (; at + 8 <= total; at += 8) {
    std::uint64_t word = 0;
    for (std::size_t byte = 0; byte < 8; ++byte) word |= byteAt(at + byte) << (8 * byte);
    compress(word);
  }
  // The last word holds the 0 to 7 bytes left over, with the total length in its top byte. A
  // 13-byte record makes 21 bytes in all: two full words, then five bytes under a top byte of 21.
  std::uint64_t last = static_cast<std::uint64_t>(total & 0xFF) << 56;
  for (std::size_t byte = 0; at + byte < total; ++byte) last |= byteAt(at + byte) << (8 * byte);
  compress(last);
  v2 ^= 0xFF;
  for (int rounds = 0; rounds < 4; ++rounds) round();
  return v0 ^ v1 ^ v2 ^ v3;
}

}  // namespace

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

// Any kind other than ok and warn counts as a failure, including kinds that are not results.
Outcome ResultOutcome(RecordKind kind) {
  return kind == RecordKind::kOk     ? Outcome::kOk
         : kind == RecordKind::kWarn ? Outcome::kWarn
                                     : Outcome::kFail;
}

std::string EncodeRecord(const ChannelRecord& record) {
  if (IsStatusKind(record.kind)) {
    char line[kStatusRecordRoom];
    const std::string text = ToUtf8(record.text);
    // An end record carries no text, so any that was given is dropped here.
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
  // Writes into the caller's array and builds no strings, unlike EncodeRecord. Without text the
  // line is like "end 0", with text like "ended 3 how".
  int prefix = text == nullptr ? std::snprintf(out, sizeof out, "%s %d", Word(kind), status)
                               : std::snprintf(out, sizeof out, "%s %d ", Word(kind), status);
  if (prefix < 0) prefix = 0;
  std::size_t length = static_cast<std::size_t>(prefix);
  const std::size_t textLongest =
      kStatusLineLongest > length ? kStatusLineLongest - length : std::size_t{0};
  // The limit counts bytes read, while a backslash takes two when written, so out must have room
  // for the prefix, twice textLongest and the line break.
  for (std::size_t at = 0; text != nullptr && at < textLongest && text[at] != '\0'; ++at) {
    const char byte = text[at] == '\n' || text[at] == '\r' ? ' ' : text[at];
    length += Escaped(byte, out + length);
  }
  out[length++] = '\n';
  return length;
}

// Expects the line without its line break. An unknown word leaves *record untouched, but a status
// kind without a number fails after kind and status have been set.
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
  if (after == rest.c_str()) return false;
  record->status = static_cast<int>(status);
  // Skips just the one space that the encoder puts after the number; further spaces belong to the
  // text.
  record->text = FromUtf8(Unescaped(*after == ' ' ? std::string(after + 1) : std::string(after)));
  return true;
}

}  // namespace plughost

namespace plughost {

std::string EncodeKeyRecord(const ChannelKey& key) {
  char line[64];
  std::snprintf(line, sizeof line, "key %016llx%016llx\n", static_cast<unsigned long long>(key.k0),
                static_cast<unsigned long long>(key.k1));
  return line;
}

bool DecodeKeyRecord(const std::string& line, ChannelKey* key) {
  // The length is exact, four for "key " and 32 digits, so the line break that EncodeKeyRecord
  // adds must be cut off first. *key is written only once the whole line has passed.
  if (line.size() != 4 + 32 || line.compare(0, 4, "key ") != 0) return false;
  if (line.find_first_not_of("0123456789abcdef", 4) != std::string::npos) return false;
  key->k0 = std::strtoull(line.substr(4, 16).c_str(), nullptr, 16);
  key->k1 = std::strtoull(line.substr(20, 16).c_str(), nullptr, 16);
  return true;
}

// Gives the prefix only; the caller sends the record's bytes right behind it. At its longest it is
// 20 digits, a space, 16 hex digits and a space: 38 characters and a terminator.
std::size_t SealPrefix(const ChannelKey& key, std::uint64_t sequence, const char* record,
                       std::size_t length, char (&out)[kSealRoom]) {
  const int written =
      std::snprintf(out, sizeof out, "%llu %016llx ", static_cast<unsigned long long>(sequence),
                    static_cast<unsigned long long>(Mac(key, sequence, record, length)));
  return written < 0 ? 0 : static_cast<std::size_t>(written);
}

bool OpenSealedRecord(const ChannelKey& key, const std::string& line, std::uint64_t* sequence,
                      std::string* record) {
  const std::size_t space = line.find(' ');
  // A 64-bit number has at most 20 digits. For "12" the first space is at 2, the MAC at 3 to 18,
  // the second space at 19, and the record starts at 20; the size test comes first so that the
  // second space can be read.
  if (space == std::string::npos || space == 0 || space > 20 || line.size() < space + 18 ||
      line[space + 17] != ' ') {
    return false;
  }
  const std::string digits = line.substr(0, space);
  const std::string mac = line.substr(space + 1, 16);
  if (digits.find_first_not_of("0123456789") != std::string::npos ||
      mac.find_first_not_of("0123456789abcdef") != std::string::npos) {
    return false;
  }
  const std::uint64_t number = std::strtoull(digits.c_str(), nullptr, 10);
  const std::string rest = line.substr(space + 18);
  // The MAC is computed over the number as parsed, so changing either the number or the record
  // makes it differ. The outputs are written only after it matches.
  if (std::strtoull(mac.c_str(), nullptr, 16) != Mac(key, number, rest.data(), rest.size())) {
    return false;
  }
  *sequence = number;
  *record = rest;
  return true;
}

}  // namespace plughost
