/*
 * Walks the text once from the front, moving past a field and its bytes only after both have been
 * checked, and returns at the first break with the byte offset of the field where it stopped.
 */
#include "text/packed_list_check.h"

#include <climits>
#include <utility>

#include "text/packed_list.h"

namespace packplug {
namespace {

// Reads a field of exactly ten digits; false when it is not one.
bool ReadField(ByteView text, std::size_t at, std::int64_t* value) {
  // Testing the position first keeps the unsigned subtraction from wrapping.
  if (at > text.size || text.size - at < kFieldWidth) return false;
  std::int64_t number = 0;
  for (std::size_t digit = 0; digit < kFieldWidth; ++digit) {
    const char byte = text.data[at + digit];
    if (byte < '0' || byte > '9') return false;
    // Ten digits can reach 9999999999, so the sum needs 64 bits; callers apply the INT32_MAX
    // limit.
    number = number * 10 + (byte - '0');
  }
  *value = number;
  return true;
}

PackedListCheck Broken(std::int32_t count, std::size_t offset, std::string problem) {
  PackedListCheck check;
  check.count = count;
  check.offset = offset;
  check.problem = std::move(problem);
  return check;
}

}  // namespace

PackedListCheck CheckPackedList(ByteView text) {
  std::int64_t count = 0;
  if (!ReadField(text, 0, &count)) {
    return Broken(0, 0, "the count field is not ten digits");
  }
  if (count > INT32_MAX) return Broken(0, 0, "the count is above 2147483647");
  const auto announced = static_cast<std::int32_t>(count);
  std::size_t at = kFieldWidth;
  // A 64-bit counter can step past a count of 2147483647 without overflowing.
  for (std::int64_t item = 1; item <= count; ++item) {
    const std::string which = "item " + std::to_string(item);
    std::int64_t length = 0;
    // Also ends the loop early when a huge count is announced over a short text.
    if (at >= text.size) {
      return Broken(announced, at,
                    "the text ends after " + std::to_string(item - 1) + " of " +
                        std::to_string(count) + " items");
    }
    if (!ReadField(text, at, &length)) {
      return Broken(announced, at, "the length field of " + which + " is not ten digits");
    }
    if (length > INT32_MAX) {
      return Broken(announced, at, "the length of " + which + " is above 2147483647");
    }
    if (length == 0) return Broken(announced, at, which + " is empty");
    // The field was read, so the subtraction cannot wrap: with 23 bytes and a field at 10, 3
    // remain, and a length of 5 breaks.
    if (static_cast<std::uint64_t>(length) > text.size - at - kFieldWidth) {
      return Broken(announced, at,
                    which + " announces " + std::to_string(length) + " bytes but " +
                        std::to_string(text.size - at - kFieldWidth) + " follow");
    }
    at += kFieldWidth + static_cast<std::size_t>(length);
  }
  // A zero count leaves the position at 10, so ten zeros alone pass.
  if (at != text.size) {
    return Broken(announced, at, std::to_string(text.size - at) + " bytes follow the last item");
  }
  PackedListCheck check;
  check.wellFormed = true;
  check.count = announced;
  return check;
}

}  // namespace packplug
