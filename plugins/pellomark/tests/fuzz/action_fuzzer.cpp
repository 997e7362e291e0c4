// Action's logic on any request, with the administrator answer from the
// input: the reply is always a well-formed packed list of the request's first
// item and the flag, or the empty list when that item is empty.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "plugin/action.h"
#include "tests/text/reference_reader.h"
#include "text/field_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool administrator = (data[0] & 1) != 0;
  const auto* bytes = reinterpret_cast<const char*>(data + 1);
  const std::string request(bytes, strnlen(bytes, size - 1));
  const std::string reply =
      packplug::ActionReply(packplug::NarrowString(request.c_str()), administrator).Bytes();

  const packplug::ReferenceList reference = packplug::ReferenceUnpack(request, 1);
  const std::string first = reference.items.empty() ? std::string() : reference.items[0];
  std::string expected = "0000000000";
  if (!first.empty()) {
    expected = "0000000002" + packplug::FieldText(static_cast<std::uint32_t>(first.size())) +
               first + "0000000001" + (administrator ? "1" : "0");
  }
  if (reply != expected) std::abort();
  return 0;
}
