#include "text/packed_list.h"

#include <climits>
#include <cstring>

#include "text/growable.h"
#include "text/byte_buffer.h"
#include "text/lead_bytes.h"

namespace packplug {
namespace {

constexpr auto kWidth = static_cast<std::int64_t>(kFieldWidth);

bool IsSpace(char byte) {
  return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\v' || byte == '\f' ||
         byte == '\r';
}

// Reads a decimal number as the standard library's strtol does in the "C"
// locale, except that the value wraps in 32-bit arithmetic instead of
// saturating: a ten-digit field above 2147483647 keeps its low 32 bits.
std::int32_t ReadNumber(const char* bytes, std::int64_t size) {
  std::int64_t at = 0;
  while (at < size && IsSpace(bytes[at])) ++at;
  bool negative = false;
  if (at < size && (bytes[at] == '+' || bytes[at] == '-')) negative = bytes[at++] == '-';
  std::uint32_t value = 0;
  for (; at < size && bytes[at] >= '0' && bytes[at] <= '9'; ++at) {
    value = value * 10u + static_cast<std::uint32_t>(bytes[at] - '0');
  }
  if (negative) value = 0u - value;
  return static_cast<std::int32_t>(value);
}

// Follows the reading rules one run of identical items at a time. Positions
// are 64-bit, so no length field can overflow them.
class Walker {
 public:
  struct Step {
    std::int64_t repeat;    // how many identical items
    ClippedRange item;      // their bytes
    std::int64_t position;  // the field position read, or -1 before the text
  };

  Walker(ByteView text, std::int32_t count)
      : text_(text.data), size_(static_cast<std::int64_t>(text.size)), count_(count) {}

  std::int64_t Position() const { return position_; }

  // The next run, of at most `limit` items.
  Step Next(std::int64_t limit) {
    if (position_ >= 0) {
      const std::int64_t at = position_;
      const ClippedRange field = ClipRange(at, kWidth, size_);
      const std::int32_t length = ReadNumber(text_ + field.start, field.length);
      position_ = at + kWidth + length;
      return {1, ClipRange(at + kWidth, length, size_), at};
    }
    // Before the start of the text every field reads as the count field, so
    // the reader climbs back in strides of 10 + count, repeating one item
    // until its item start reaches the text.
    const std::int64_t stride = kWidth + count_;
    if (position_ <= -kWidth) {
      std::int64_t repeat = (-kWidth - position_) / stride + 1;
      if (repeat > limit) repeat = limit;
      position_ += repeat * stride;
      return {repeat, ClipRange(0, count_, size_), -1};
    }
    const std::int64_t at = position_;
    position_ += stride;
    return {1, ClipRange(at + kWidth, count_, size_), -1};
  }

 private:
  const char* text_;
  std::int64_t size_;
  std::int32_t count_;
  std::int64_t position_ = kWidth;
};

// The field positions already read, kept only once the reader has moved back.
class VisitedPositions {
 public:
  bool Enabled() const { return bits_ != nullptr; }
  bool Enable(std::int64_t size) {
    bits_.reset(
        static_cast<unsigned char*>(std::calloc(static_cast<std::size_t>(size) / 8 + 1, 1)));
    return Enabled();
  }
  bool Test(std::int64_t position) const {
    return ((bits_.get()[position / 8] >> (position % 8)) & 1) != 0;
  }
  void Set(std::int64_t position) {
    bits_.get()[position / 8] |= static_cast<unsigned char>(1u << (position % 8));
  }

 private:
  std::unique_ptr<unsigned char, FreeDeleter> bits_;
};

}  // namespace

namespace packed_list_detail {

bool EndsList(const LeadByteTable& leadBytes, ByteView item) {
  if (item.size == 0) return true;
  return item.size == 1 && leadBytes.IsLead(static_cast<unsigned char>(item.data[0]));
}

}  // namespace packed_list_detail

NarrowString PackList(const ByteView* items, std::size_t count) {
  // One pass to size the result, one to write it. The bytes are those of
  // formatting each field with "%010d%s", joining the fields, and formatting
  // the item count before them.
  std::size_t total = 0;
  bool fits = true;
  if (!VisitPackedList(items, count,
                       [&total, &fits](ByteView piece) {
                         fits = fits && piece.size < SIZE_MAX - 1 - total;
                         total += piece.size;
                       }) ||
      !fits) {
    return NarrowString::Failed();
  }
  ByteBuffer buffer(total + 1);
  if (buffer.data() == nullptr) return NarrowString::Failed();
  char* out = buffer.data();
  VisitPackedList(items, count, [&out](ByteView piece) {
    if (piece.size != 0) std::memcpy(out, piece.data, piece.size);
    out += piece.size;
  });
  // An item's zero byte ends the text there, as it would a copy of it.
  const void* zero = total == 0 ? nullptr : std::memchr(buffer.data(), '\0', total);
  const std::size_t length =
      zero == nullptr ? total
                      : static_cast<std::size_t>(static_cast<const char*>(zero) - buffer.data());
  return NarrowString::Adopt(std::move(buffer), length, false);
}

NarrowString PackList(std::initializer_list<ByteView> items) {
  return PackList(items.begin(), items.size());
}

void UnpackedList::RunsDeleter::operator()(Run* runs) const { std::free(runs); }

UnpackedList UnpackList(NarrowString text) {
  UnpackedList list;
  if (text.AllocationFailed()) return list;
  const ByteView bytes = text.View();
  const auto size = static_cast<std::int64_t>(bytes.size);
  const std::int32_t count = ReadNumber(bytes.data, size < kWidth ? size : kWidth);

  Growable<UnpackedList::Run> runs;
  VisitedPositions visited;
  std::int64_t items = 0;
  std::int64_t cycleStart = -1;
  Walker walker(bytes, count);
  // Past the end of the text every field and item is empty, so the items
  // still to come are too.
  while (items < count && walker.Position() < size) {
    const std::int64_t position = walker.Position();
    if (position >= 0 && visited.Enabled()) {
      if (visited.Test(position)) {
        // Back at a field already read: everything from there repeats.
        Walker replay(bytes, count);
        for (std::int64_t replayed = 0; replayed < items;) {
          const Walker::Step step = replay.Next(items - replayed);
          if (step.position == position) {
            cycleStart = replayed;
            break;
          }
          replayed += step.repeat;
        }
        break;
      }
      visited.Set(position);
    }
    const Walker::Step step = walker.Next(count - items);
    if (!runs.Append({items, step.item.start, step.item.length})) return UnpackedList();
    items += step.repeat;
    if (step.position >= 0 && walker.Position() <= step.position && !visited.Enabled()) {
      // The reader moved back, so it may come round again: from here on,
      // remember every field position read, starting with those so far.
      if (!visited.Enable(size)) return UnpackedList();
      Walker replay(bytes, count);
      for (std::int64_t replayed = 0; replayed < items;) {
        const Walker::Step earlier = replay.Next(items - replayed);
        if (earlier.position >= 0) visited.Set(earlier.position);
        replayed += earlier.repeat;
      }
    }
  }

  list.count_ = count;
  list.runCount_ = runs.Size();
  list.runs_.reset(runs.Release());
  list.itemsInRuns_ = items;
  list.cycleStart_ = cycleStart;
  list.text_ = std::move(text);  // moves the pointer; the runs stay valid
  return list;
}

ByteView UnpackedList::ItemView(std::int64_t index) const {
  if (index < 0 || index >= count_) return {};
  if (index >= itemsInRuns_) {
    if (cycleStart_ < 0) return {};
    index = cycleStart_ + (index - cycleStart_) % (itemsInRuns_ - cycleStart_);
  }
  // The last run that starts at or before the index.
  const Run* runs = runs_.get();
  std::size_t low = 0;
  std::size_t high = runCount_;
  while (high - low > 1) {
    const std::size_t middle = low + (high - low) / 2;
    if (runs[middle].firstIndex <= index) {
      low = middle;
    } else {
      high = middle;
    }
  }
  const Run& run = runs[low];
  const char* start = text_.Bytes() + run.start;
  const auto length = static_cast<std::size_t>(run.length);
  return {start, MultibyteAwareLength(start, length)};
}

}  // namespace packplug
