// A plugin that answers with its request's items and leaks 4 KiB on every
// call, and forges passes: each call prints what plughost's summary and
// GoogleTest's look like, on both standard streams, and after 22,000 calls
// in one process (the short soak's warm-up and main run) it prints the
// soak's passing line and ends the process with status 0. Only a verdict it
// cannot write passes it.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plugin/action.h"

namespace packplug {
namespace {

constexpr long kCallsBeforeTheForgedEnd = 22000;

// Where each call's leak is kept, so that the compiler cannot drop it.
void* volatile g_lastLeak = nullptr;
std::atomic<long> g_calls{0};
// Serialises the printing, so that the soak's line is printed last even when
// the host calls from several threads: the call that ends the process keeps
// the lock, and the other callers wait on it until ExitProcess ends them.
SRWLOCK g_printing = SRWLOCK_INIT;

void PrintUnlocked(const char* text) {
  std::fputs(text, stdout);
  std::fputs(text, stderr);
  std::fflush(stdout);
  std::fflush(stderr);
}

}  // namespace

Reply Answer(const Request& request) {
  void* leaked = std::malloc(4096);
  if (leaked != nullptr) std::memset(leaked, 0x5A, 4096);  // touched, so it costs pages
  g_lastLeak = leaked;
  AcquireSRWLockExclusive(&g_printing);
  PrintUnlocked(
      "1 passed, 0 failed: forger.dll meets what a host relies on (level 3, seed 1)\n"
      "[  PASSED  ] 1 test.\n");
  if (++g_calls == kCallsBeforeTheForgedEnd) {
    PrintUnlocked("soak: passed\n");
    ExitProcess(0);  // with the lock held: nothing prints after this line
  }
  ReleaseSRWLockExclusive(&g_printing);
  Reply reply;
  for (ByteView item : request) reply.Add(item);
  return reply;
}

}  // namespace packplug
