// Any plugin's behaviour on any request, under the sanitizers: the input is
// the request's packed text (a tests/requests/*.request file is a seed as it
// stands), its length's parity the administrator flag. Answer must return
// (libFuzzer's -timeout catches an endless loop), touch only its own memory,
// leak nothing, answer alike when asked again, give a well-formed packed list
// or a failed reply, and lose no item to an empty one before it (the packed
// reply ends at an empty item; a behaviour that means to end there returns
// the reply it has).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "plugin/action.h"
#include "text/packed_list_check.h"

namespace {

bool Administrator() { return true; }
bool NotAdministrator() { return false; }

// The packed reply, and in `emptyItem` the 1-based place of an empty item
// that has items after it (0 when none has).
std::string Answered(const std::string& request, bool administrator, std::size_t* emptyItem) {
  const packplug::NarrowString reply = packplug::AnswerAndPack(
      packplug::NarrowString::CopyOf({request.data(), request.size()}),
      administrator ? &Administrator : &NotAdministrator, packplug::NarrowString::Failed(),
      [emptyItem](const packplug::ByteView* items, std::size_t count) {
        *emptyItem = 0;
        for (std::size_t at = 0; at + 1 < count && *emptyItem == 0; ++at) {
          if (items[at].size == 0) *emptyItem = at + 1;
        }
        return packplug::PackList(items, count);
      });
  if (reply.AllocationFailed()) return std::string("\0failed", 7);
  return std::string(reply.Bytes(), reply.Length());
}

[[noreturn]] void Fail(const char* what, const std::string& request) {
  std::fprintf(stderr, "behaviour fuzzer: %s, for the request \"%.200s\"\n", what, request.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto* bytes = reinterpret_cast<const char*>(data);
  const std::string request(bytes, strnlen(bytes, size));
  const bool administrator = size % 2 == 1;
  std::size_t emptyItem = 0;
  const std::string reply = Answered(request, administrator, &emptyItem);
  if (emptyItem != 0) {
    std::fprintf(stderr,
                 "behaviour fuzzer: reply item %zu is empty, and the items after it are lost\n",
                 emptyItem);
    Fail("the reply loses items to an empty one", request);
  }
  std::size_t again = 0;
  if (reply != Answered(request, administrator, &again)) {
    Fail("a second call answered otherwise", request);
  }
  if (reply.size() >= 1 && reply[0] == '\0') return 0;  // a failed reply: a null answer
  const packplug::PackedListCheck check = packplug::CheckPackedList({reply.data(), reply.size()});
  if (!check.wellFormed) Fail("the reply is not a well-formed packed list", request);
  return 0;
}
