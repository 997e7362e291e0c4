// The requests check's steps send, besides the kit's edge and hostile ones.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/host/requests.h"

namespace plughost {

using packplug::NamedRequest;

inline std::wstring Packed(const std::vector<std::wstring>& items) {
  return packplug::PackedRequest(items);
}
inline std::wstring Request(const std::wstring& item) { return packplug::PackedRequest({item}); }

// Hostile requests made from the seed: a well-formed list with one field
// replaced, cut short or padded with what a reader must survive.
std::vector<NamedRequest> SeededHostileRequests(std::uint32_t seed, int count);

}  // namespace plughost
