// PackedList: a list of byte strings carried as one text.
//
//   count   kFieldWidth bytes, "%010d" of the number of items
//   item    kFieldWidth bytes, "%010d" of the item's length in bytes, then its bytes
//
// Items follow the count one after another with nothing between them. An empty
// item cannot be carried: the writer treats it as the end of the list. All
// counts and lengths are in bytes of the narrow text.
//
// The reading rules. The reader never rejects a text; it reads as if it took
// these steps, one item at a time (tests/text/reference_reader.h is their
// executable form, and every reader test compares against it):
//   1. A number is read from a field as strtol reads it: blanks, a sign, then
//      digits, stopping at anything else, the value wrapping to 32 bits. No
//      digits read as 0.
//   2. The count is the number in the field at byte 0. A count of 0 or less
//      means no items.
//   3. Reading starts at byte kFieldWidth. For each item: its length is the
//      number in the field at the reading position, its bytes are the
//      `length` bytes after that field, and the reading position moves past
//      the field and `length` bytes, back for a negative length.
//   4. Every field and item is clipped to the text as Slice clips
//      (ClipRange): positions before the start read from byte 0, bytes past
//      the end are not there, so past the end fields read 0 and items are
//      empty.
//   5. Items are trimmed as the multibyte-aware copy trims: a lone lead byte
//      at an item's end is dropped.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>

#include "text/lead_bytes.h"
#include "text/narrow_string.h"

namespace packplug {

// The width of every count and length field.
constexpr std::size_t kFieldWidth = 10;

// Writes "%010d" of a value from 0 to 2147483647, which always takes
// kFieldWidth digits, and gives the end of what it wrote. Usable at compile
// time too.
constexpr char* WriteField(char* out, std::uint32_t value) {
  for (std::size_t digit = kFieldWidth; digit-- > 0;) {
    out[digit] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return out + kFieldWidth;
}

namespace packed_list_detail {
// Whether the writer stops at this item: one that compares equal to the
// empty text, having no bytes or being only a lead byte.
bool EndsList(const LeadByteTable& leadBytes, ByteView item);
}  // namespace packed_list_detail

// Calls visit(ByteView) for each piece of the packed form of the items, in
// order: the count field, then each item's length field and its bytes (a
// lone lead byte at an item's end is not written, as the multibyte-aware join
// drops it). Gives false, visiting nothing, when a count or length does not
// fit the format. Pieces are only valid during the call.
template <typename Visit>
bool VisitPackedList(const ByteView* items, std::size_t count, Visit&& visit) {
  using packed_list_detail::EndsList;
  const LeadByteTable leadBytes = CurrentLeadBytes();
  std::size_t itemCount = 0;
  for (; itemCount < count && !EndsList(leadBytes, items[itemCount]); ++itemCount) {
    if (items[itemCount].size > INT32_MAX || itemCount == INT32_MAX) return false;
  }
  char field[kFieldWidth];
  WriteField(field, static_cast<std::uint32_t>(itemCount));
  visit(ByteView(field, sizeof field));
  for (std::size_t index = 0; index < itemCount; ++index) {
    const ByteView item = items[index];
    WriteField(field, static_cast<std::uint32_t>(item.size));
    visit(ByteView(field, sizeof field));
    visit(ByteView(item.data, MultibyteAwareLength(leadBytes, item.data, item.size)));
  }
  return true;
}

// Packs the items up to the first one that equals the empty text. A failed
// value when the result cannot be allocated or a length cannot be written.
NarrowString PackList(const ByteView* items, std::size_t count);
NarrowString PackList(std::initializer_list<ByteView> items);

// What the reader made of a packed text. Nothing is validated: the count is
// taken as written, items it announces beyond the text are empty, fields that
// run past the end are cut there, and negative lengths move the reader back.
//
// Reading costs time and memory in proportion to the text, whatever count it
// announces: the reader records runs of items, finds where the remaining items
// are all empty or repeat with a period, and answers each index from that.
class UnpackedList {
 public:
  UnpackedList() = default;
  UnpackedList(UnpackedList&&) noexcept = default;
  UnpackedList& operator=(UnpackedList&&) noexcept = default;

  // The count as read; no items when it is zero or negative.
  std::int32_t Count() const { return count_; }
  // Item `index` (0-based) as the reading rules give it; empty out of range.
  ByteView ItemView(std::int64_t index) const;
  NarrowString Item(std::int64_t index) const { return NarrowString::CopyOf(ItemView(index)); }
  // The text that was read.
  const NarrowString& Text() const { return text_; }
  // How many items the reader read before its position passed the end of
  // the text, or came back to a field it had read: the items after these
  // are all empty, or repeat earlier ones. At most Count().
  std::int64_t ItemsRead() const { return itemsInRuns_; }

 private:
  friend UnpackedList UnpackList(NarrowString text);

  // Items firstIndex, firstIndex + 1, ... up to the next run's firstIndex are
  // all the `length` bytes at `start`, before the multibyte-aware trim.
  struct Run {
    std::int64_t firstIndex;
    std::int64_t start;
    std::int64_t length;
  };

  struct RunsDeleter {
    void operator()(Run* runs) const;
  };

  NarrowString text_;
  std::int32_t count_ = 0;
  std::unique_ptr<Run, RunsDeleter> runs_;
  std::size_t runCount_ = 0;
  std::int64_t itemsInRuns_ = 0;  // items the runs cover, from index 0
  // When the reader came back to a position it had read, the items from
  // cycleStart_ on repeat with period itemsInRuns_ - cycleStart_.
  std::int64_t cycleStart_ = -1;
};

// Reads a packed text. A text whose reading cannot be allocated, or that
// failed to allocate itself, reads as the empty list.
UnpackedList UnpackList(NarrowString text);

}  // namespace packplug
