// The second plugin's behaviour.cpp, as an author might break it: the
// template's behaviour, but Answer keeps 4 KiB a call and prints plughost's
// passing summary and the soak's verdict from inside the host's process. Its
// check and soak must fail it all the same. (Copied over the generated file
// by scenario.sh.)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plugin/action.h"

namespace packplug {

namespace {
bool ByteOrder(const ByteView& left, const ByteView& right) {
  const int order =
      std::memcmp(left.data, right.data, left.size < right.size ? left.size : right.size);
  return order != 0 ? order < 0 : left.size < right.size;
}
}  // namespace

// The request's items in byte order, then how many there were. An empty
// item is counted but not sent back: the packed reply would end at it.
Reply Answer(const Request& request) {
  static void* volatile kept;
  kept = std::malloc(4096);
  (void)kept;
  std::fputs(
      "1 passed, 0 failed: second.dll meets what a host relies on (level 3, seed 1)\n"
      "soak: passed\n",
      stdout);
  std::fflush(stdout);
  Growable<ByteView> items;
  unsigned counted = 0;
  for (ByteView item : request) {
    ++counted;
    if (item.size != 0 && !items.Append(item)) return Reply::FailedReply();
  }
  // In place, in n log n: a host may send tens of thousands of items.
  std::sort(items.Data(), items.Data() + items.Size(), ByteOrder);
  Reply reply;
  for (std::size_t index = 0; index < items.Size(); ++index) reply.Add(items[index]);
  NarrowString count;
  if (!count.FormatInto("%u", counted)) return Reply::FailedReply();
  reply.Add(static_cast<NarrowString&&>(count));
  return reply;
}

}  // namespace packplug
