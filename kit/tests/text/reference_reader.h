// The packed-list reader exactly as the reading rules describe it, item by
// item, for checking the real reader on small counts.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "text/narrow_string.h"

namespace packplug {

// A number read as strtoll reads it, cut to its low 32 bits.
inline std::int32_t ReferenceNumber(const NarrowString& field) {
  const long long value = std::strtoll(field.Bytes(), nullptr, 10);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

struct ReferenceList {
  std::int32_t count = 0;
  std::vector<std::string> items;  // the first ones, up to the limit asked for
};

// Reads at most `limit` items of the packed text.
inline ReferenceList ReferenceUnpack(const std::string& packed, std::int32_t limit) {
  const NarrowString text(packed.c_str());
  ReferenceList list;
  list.count = ReferenceNumber(text.Prefix(10));
  std::int64_t position = 10;
  for (std::int32_t index = 0; index < list.count && index < limit; ++index) {
    const std::int32_t length = ReferenceNumber(text.Slice(position, 10));
    list.items.push_back(text.Slice(position + 10, length).Bytes());
    position += 10 + std::int64_t{length};
  }
  return list;
}

}  // namespace packplug
