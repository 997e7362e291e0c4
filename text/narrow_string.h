// NarrowString: the plugin's one text type.
//
// An owned, zero-terminated byte string in the process's ANSI code page. The
// length is never stored: the first zero byte ends the text wherever it
// stands. Values copy deeply and never share a buffer.
//
// Allocation never throws. A value whose buffer could not be allocated reads as
// the empty text and reports AllocationFailed(); operations on such a value
// give failed values too, so a failure anywhere reaches the boundary, where it
// turns into the caller's failure result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace pellomark {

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

struct FreeDeleter {
  void operator()(void* memory) const { std::free(memory); }
};

// A heap buffer being filled before it becomes a NarrowString.
class ByteBuffer {
 public:
  // data() is null when the allocation failed.
  explicit ByteBuffer(std::size_t size) : bytes_(static_cast<char*>(std::malloc(size))) {}
  char* data() const { return bytes_.get(); }
  char* Release() { return bytes_.release(); }

 private:
  std::unique_ptr<char, FreeDeleter> bytes_;
};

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

  // Multibyte-aware copy of exactly these bytes, which hold no zero byte.
  static NarrowString CopyOf(ByteView bytes);
  // Takes over a buffer that holds `length` bytes and room for one more.
  // `multibyteAware` drops a lone lead byte at the end, as the copy does.
  static NarrowString Adopt(ByteBuffer buffer, std::size_t length, bool multibyteAware);
  // A value that reports AllocationFailed().
  static NarrowString Failed();

  const char* Bytes() const { return bytes_; }
  ByteView View() const { return {bytes_, Length()}; }
  std::size_t Length() const;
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
  explicit NarrowString(const char* bytes, bool owned) : bytes_(bytes), owned_(owned) {}
  void Reset(const char* bytes, bool owned);

  const char* bytes_ = "";  // never null; static storage unless owned_
  bool owned_ = false;
};

// a's bytes followed by b's, made with the multibyte-aware copy.
NarrowString operator+(const NarrowString& a, const NarrowString& b);

}  // namespace pellomark
