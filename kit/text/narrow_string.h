// NarrowString: the plugin's one text type.
//
// An owned, zero-terminated byte string in the process's ANSI code page.
// Values copy deeply and never share a buffer. A value knows its length, so
// Length() and View() cost nothing.
//
// A value never holds a zero byte: the text ends at the first one. Whatever
// builds a value from bytes that contain one (a zero-terminated string, a
// view, a packed list of such views, formatted text) keeps the bytes before
// it, as copying a zero-terminated string would.
//
// Allocation never throws. A value whose buffer could not be allocated reads as
// the empty text and reports AllocationFailed(); operations on such a value
// give failed values too, so a failure anywhere reaches the boundary, where it
// turns into the caller's failure result.
#pragma once

#include <cstddef>
#include <cstdint>

namespace packplug {

// A borrowed run of bytes with no terminator of its own.
struct ByteView {
  ByteView() = default;
  ByteView(const char* bytes, std::size_t count) : data(bytes), size(count) {}
  // The bytes of a zero-terminated string; null is the empty text.
  ByteView(const char* text);  // NOLINT(google-explicit-constructor): a text is a view

  const char* data = "";
  std::size_t size = 0;
};

struct LeadByteTable;

// Number of the first `count` bytes that a multibyte-aware copy keeps: all of
// them, unless the last one is a lead byte whose trail byte is not among them.
std::size_t MultibyteAwareLength(const char* bytes, std::size_t count);
// The same with the code page's table at hand, for callers that trim many.
std::size_t MultibyteAwareLength(const LeadByteTable& leadBytes, const char* bytes,
                                 std::size_t count);

// Where Slice(start, count) of a text of `size` bytes takes its bytes from:
// a negative start counts as 0, a negative count as none, and the range is
// cut at the end of the text. The packed-list reader clips its fields and
// items with the same rule.
struct ClippedRange {
  std::int64_t start;
  std::int64_t length;
};
constexpr ClippedRange ClipRange(std::int64_t start, std::int64_t count, std::int64_t size) {
  if (start < 0) start = 0;
  if (count < 0 || start > size) return {start, 0};
  return {start, count > size - start ? size - start : count};
}

class ByteBuffer;  // the text code's own heap buffer (text/byte_buffer.h)

class NarrowString {
 public:
  NarrowString() = default;
  // Multibyte-aware copy of a zero-terminated byte string; null is the empty text.
  explicit NarrowString(const char* bytes);
  NarrowString(const NarrowString& other);
  NarrowString(NarrowString&& other) noexcept;
  NarrowString& operator=(const NarrowString& other);
  NarrowString& operator=(NarrowString&& other) noexcept;
  // Plain copy of a zero-terminated byte string. Assigning the value's own
  // bytes, or bytes inside its own buffer, is safe.
  NarrowString& operator=(const char* bytes);
  ~NarrowString();

  // Multibyte-aware copy of these bytes, up to a zero byte among them.
  static NarrowString CopyOf(ByteView bytes);
  // Takes over a buffer that holds `length` bytes, none of them zero, and
  // room for one more. `multibyteAware` drops a lone lead byte at the end, as
  // the copy does.
  static NarrowString Adopt(ByteBuffer buffer, std::size_t length, bool multibyteAware);
  // A value that reports AllocationFailed().
  static NarrowString Failed();

  const char* Bytes() const { return bytes_; }
  ByteView View() const { return {bytes_, length_}; }
  std::size_t Length() const { return length_; }
  bool AllocationFailed() const;

  // Multibyte-aware comparison: negative, zero or positive.
  int Compare(const NarrowString& other) const;
  // The first n bytes; a negative n counts as 0.
  NarrowString Prefix(std::int64_t n) const;
  // Up to `count` bytes from offset `start`, clipped to the text.
  NarrowString Slice(std::int64_t start, std::int64_t count) const;
  // Replaces the content with printf-style formatted text. False, and a
  // failed value, when the text cannot be formatted or allocated.
  bool FormatInto(const char* format, ...)
#if defined(__GNUC__)
      __attribute__((format(printf, 2, 3)))
#endif
      ;

 private:
  NarrowString(const char* bytes, std::size_t length, bool owned)
      : bytes_(bytes), length_(length), owned_(owned) {}
  void Reset(const char* bytes, std::size_t length, bool owned);

  const char* bytes_ = "";  // never null; static storage unless owned_
  std::size_t length_ = 0;  // bytes before the terminator, none of them zero
  bool owned_ = false;
};

// a's bytes followed by b's, made with the multibyte-aware copy.
NarrowString operator+(const NarrowString& a, const NarrowString& b);

}  // namespace packplug
