/*
 * Builds, copies, compares, slices and formats zero-terminated byte strings without splitting a
 * two-byte character at the end of a copy. New text is written into a ByteBuffer, and Adopt
 * terminates it and passes the buffer to a value, whose Reset later frees it. Empty and failed
 * values point at static bytes instead and are not owned. A failed value reads as empty text, so
 * operations that must pass the failure on test for it before they look at the bytes.
 */
#include "text/narrow_string.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "text/byte_buffer.h"
#include "text/lead_bytes.h"

namespace packplug {
namespace {

// The one buffer that marks a value whose allocation failed.
const char kAllocationFailed[1] = {'\0'};

// The bytes before the first zero byte among the first `count`.
std::size_t BeforeZero(const char* bytes, std::size_t count) {
  // An empty view may carry a null pointer, which memchr must not be given even for zero bytes.
  if (count == 0) return 0;
  const void* zero = std::memchr(bytes, '\0', count);
  return zero == nullptr ? count : static_cast<std::size_t>(static_cast<const char*>(zero) - bytes);
}

}  // namespace

ByteView::ByteView(const char* text) {
  if (text != nullptr) {
    data = text;
    size = std::strlen(text);
  }
}

std::size_t MultibyteAwareLength(const char* bytes, std::size_t count) {
  return MultibyteAwareLength(CurrentLeadBytes(), bytes, count);
}

// Walks from the start because a trail byte can have the value of a lead byte, so the last byte
// alone can't tell. With 0x81 as a lead byte, 81 81 keeps both bytes, while 81 81 81 keeps two.
std::size_t MultibyteAwareLength(const LeadByteTable& leadBytes, const char* bytes,
                                 std::size_t count) {
  if (!leadBytes.HasLeadBytes()) return count;
  std::size_t position = 0;
  while (position < count) {
    if (!leadBytes.IsLead(static_cast<unsigned char>(bytes[position]))) {
      ++position;
    } else if (position + 1 == count) {
      return position;  // its trail byte is not being copied
    } else {
      position += 2;
    }
  }
  return count;
}

NarrowString::NarrowString(const char* bytes)
    : NarrowString(bytes == nullptr ? NarrowString() : CopyOf({bytes, std::strlen(bytes)})) {}

// Starts as the empty value so that the move assignment finds nothing to free. CopyOf alone would
// turn a failed source into ordinary empty text.
NarrowString::NarrowString(const NarrowString& other) : NarrowString() {
  *this = other.AllocationFailed() ? Failed() : CopyOf(other.View());
}

NarrowString::NarrowString(NarrowString&& other) noexcept
    : bytes_(other.bytes_), length_(other.length_), owned_(other.owned_) {
  other.bytes_ = "";
  other.length_ = 0;
  other.owned_ = false;
}

NarrowString& NarrowString::operator=(const NarrowString& other) {
  if (this != &other) *this = NarrowString(other);
  return *this;
}

NarrowString& NarrowString::operator=(NarrowString&& other) noexcept {
  // Without this test, Reset would free the buffer and then store the pointer to it again.
  if (this != &other) {
    Reset(other.bytes_, other.length_, other.owned_);
    other.bytes_ = "";
    other.length_ = 0;
    other.owned_ = false;
  }
  return *this;
}

NarrowString& NarrowString::operator=(const char* bytes) {
  // This also leaves a failed value failed when it is assigned its own Bytes().
  if (bytes == bytes_) return *this;
  // Copy before releasing the old buffer: the source may lie inside it.
  const std::size_t length = bytes == nullptr ? 0 : std::strlen(bytes);
  ByteBuffer buffer(length + 1);
  if (buffer.data() == nullptr) return *this = Failed();
  if (length != 0) std::memcpy(buffer.data(), bytes, length);
  return *this = Adopt(std::move(buffer), length, false);
}

NarrowString::~NarrowString() { Reset("", 0, false); }

void NarrowString::Reset(const char* bytes, std::size_t length, bool owned) {
  if (owned_) std::free(const_cast<char*>(bytes_));
  bytes_ = bytes;
  length_ = length;
  owned_ = owned;
}

// Trims first and looks for a zero byte second, so a zero can count as a trail byte: 0x81 00, with
// 0x81 a lead byte, gives the one byte 0x81.
NarrowString NarrowString::CopyOf(ByteView bytes) {
  const std::size_t length = BeforeZero(bytes.data, MultibyteAwareLength(bytes.data, bytes.size));
  if (length == 0) return NarrowString();
  ByteBuffer buffer(length + 1);
  if (buffer.data() == nullptr) return Failed();
  std::memcpy(buffer.data(), bytes.data, length);
  return Adopt(std::move(buffer), length, false);
}

// The buffer needs room for length + 1 bytes, because the terminator goes at `length`; trimming
// only moves it earlier.
NarrowString NarrowString::Adopt(ByteBuffer buffer, std::size_t length, bool multibyteAware) {
  if (buffer.data() == nullptr) return Failed();
  if (multibyteAware) length = MultibyteAwareLength(buffer.data(), length);
  buffer.data()[length] = '\0';
  return NarrowString(buffer.Release(), length, true);
}

NarrowString NarrowString::Failed() { return NarrowString(kAllocationFailed, 0, false); }

// Compares addresses, since the marker's content is the same as that of an empty text.
bool NarrowString::AllocationFailed() const { return bytes_ == kAllocationFailed; }

int NarrowString::Compare(const NarrowString& other) const {
  const LeadByteTable leadBytes = CurrentLeadBytes();
  const bool hasLeadBytes = leadBytes.HasLeadBytes();
  // Yields the next character, or 0 at the end of the text. A lead byte
  // followed directly by the terminator ends the text too.
  auto next = [&leadBytes, hasLeadBytes](const unsigned char*& text) -> unsigned {
    const unsigned first = *text;
    if (first == 0) return 0;
    if (hasLeadBytes && leadBytes.IsLead(static_cast<unsigned char>(first))) {
      if (text[1] == 0) return 0;
      // Any two-byte character ranks above any single byte: 0x81 0x40 becomes 129 * 256 + 64 =
      // 33088, and a single byte is at most 255.
      const unsigned character = first * 256u + text[1];
      text += 2;
      return character;
    }
    ++text;
    return first;
  };
  auto* mine = reinterpret_cast<const unsigned char*>(bytes_);
  auto* theirs = reinterpret_cast<const unsigned char*>(other.bytes_);
  for (;;) {
    const unsigned a = next(mine);
    const unsigned b = next(theirs);
    if (a != b) return a < b ? -1 : 1;
    if (a == 0) return 0;
  }
}

NarrowString NarrowString::Prefix(std::int64_t n) const { return Slice(0, n); }

NarrowString NarrowString::Slice(std::int64_t start, std::int64_t count) const {
  if (AllocationFailed()) return Failed();
  const ClippedRange range = ClipRange(start, count, static_cast<std::int64_t>(length_));
  if (range.length == 0) return NarrowString();
  // The copy trims again, so a cut inside a character gives fewer bytes than asked for: Prefix(2)
  // of 'a', lead, trail is just "a".
  return CopyOf({bytes_ + range.start, static_cast<std::size_t>(range.length)});
}

bool NarrowString::FormatInto(const char* format, ...) {
  // Ask the formatter for the length once, then format into a buffer of
  // exactly that size: the cost stays linear in the size of the text.
  std::va_list arguments;
  va_start(arguments, format);
  std::va_list again;
  // Measuring uses up `arguments`, so the writing pass needs a copy taken beforehand.
  va_copy(again, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, arguments);
  va_end(arguments);
  bool formatted = false;
  if (length >= 0) {
    ByteBuffer buffer(static_cast<std::size_t>(length) + 1);
    if (buffer.data() != nullptr &&
        std::vsnprintf(buffer.data(), static_cast<std::size_t>(length) + 1, format, again) ==
            length) {
      // The old content is released only by the assignment below, after formatting, so arguments
      // may point into this value's own text.
      const std::size_t textLength = std::strlen(buffer.data());  // %c may put a zero inside
      *this = Adopt(std::move(buffer), textLength, false);
      formatted = true;
    }
  }
  va_end(again);
  if (!formatted) *this = Failed();
  return formatted;
}

NarrowString operator+(const NarrowString& a, const NarrowString& b) {
  if (a.AllocationFailed() || b.AllocationFailed()) return NarrowString::Failed();
  const ByteView first = a.View();
  const ByteView second = b.View();
  ByteBuffer buffer(first.size + second.size + 1);
  if (buffer.data() == nullptr) return NarrowString::Failed();
  if (first.size != 0) std::memcpy(buffer.data(), first.data, first.size);
  if (second.size != 0) std::memcpy(buffer.data() + first.size, second.data, second.size);
  // Trims the joined bytes, not each part, so a lead byte ending `a` pairs with the first byte of
  // `b`.
  return NarrowString::Adopt(std::move(buffer), first.size + second.size, true);
}

}  // namespace packplug
