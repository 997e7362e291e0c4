#include "tools/plughost/checks/leak_checks.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tools/host/process_memory.h"
#include "tools/plughost/call/call_hooks.h"
#include "tools/plughost/checks/check_requests.h"

namespace plughost {
namespace {

// A call's growth in both of two phases before it is a leak. The heaps'
// blocks are counted to the byte, so the limit for them is small; committed
// pages move a page or a heap's growth at a time, and catch what bypasses
// the heaps (VirtualAlloc), which is a page or more a time.
constexpr double kLeakHeapBytesPerCall = 8;
constexpr double kLeakPrivateBytesPerCall = 1024;
constexpr double kLeakHandlesPerCall = 0.01;
// The first phase's calls; the second has twice as many. Enough for a
// handle kept on one call in a hundred to show in each.
constexpr int kLeakCalls = 150;
// Fresh threads, a few at a time, make each phase's calls: as many threads
// in both phases, each making twice the calls in the second, so that the
// difference is the calls' growth alone and what stays of each thread apart.
constexpr int kFreshThreads = 8;
constexpr int kFreshThreadsAtOnce = 4;

// What the process holds: the bytes of the busy blocks of every heap, read
// with HeapWalk (exact, whatever the heap commits), the private bytes and
// the handles.
struct Holding {
  long long heapBytes = 0;
  long long privateBytes = 0;
  long long handles = 0;
};

long long HeapBytes() {
  std::vector<HANDLE> heaps(64);
  for (;;) {
    const DWORD count = GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data());
    if (count <= heaps.size()) {
      heaps.resize(count);
      break;
    }
    heaps.resize(count + 16);
  }
  long long total = 0;
  for (const HANDLE heap : heaps) {
    if (!HeapLock(heap)) continue;
    PROCESS_HEAP_ENTRY entry{};
    while (HeapWalk(heap, &entry)) {
      if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) total += entry.cbData;
    }
    HeapUnlock(heap);
  }
  return total;
}

// The process's open handles. Wine answers GetProcessHandleCount with 0, so
// the handle values are tried instead; they are given out from the lowest
// free, so a long run of free values ends them.
long long Handles() {
  DWORD count = 0;
  if (GetProcessHandleCount(GetCurrentProcess(), &count) && count != 0) return count;
  long long open = 0;
  int freeRun = 0;
  for (std::uintptr_t value = 4; value < (1u << 26) && freeRun < 2048; value += 4) {
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
      ++open;
      freeRun = 0;
    } else {
      ++freeRun;
    }
  }
  return open;
}

Holding Held() {
  Holding held;
  held.heapBytes = HeapBytes();
  held.privateBytes = static_cast<long long>(packplug::PrivateBytes());
  held.handles = Handles();
  return held;
}

// A call's growth, over a phase.
struct Rate {
  double heapBytes = 0;
  double privateBytes = 0;
  double handles = 0;
};

// A kind of call measured for leaks: `call(n)` makes its n-th call.
struct Measured {
  std::wstring what;  // "Action with edge requests"
  int variety;        // how many different calls it cycles through
  std::function<void(int)> call;
};

// `calls` calls from this thread, or from kFreshThreads fresh threads, a few
// at once, sharing them.
void Make(const Measured& measured, int calls, bool fresh, int* next) {
  if (!fresh) {
    for (int call = 0; call < calls; ++call) measured.call((*next)++);
    return;
  }
  for (int started = 0; started < kFreshThreads;) {
    std::vector<std::thread> threads;
    for (; threads.size() < kFreshThreadsAtOnce && started < kFreshThreads; ++started) {
      const int share = calls / kFreshThreads + (started < calls % kFreshThreads ? 1 : 0);
      const int first = *next;
      *next += share;
      threads.emplace_back([&measured, first, share] {
        CallFromThisThread();
        for (int call = 0; call < share; ++call) measured.call(first + call);
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
}

// What the process gained over `calls` calls.
Holding Phase(const Measured& measured, int calls, bool fresh, int* next) {
  const Holding before = Held();
  Make(measured, calls, fresh, next);
  const Holding after = Held();
  return {after.heapBytes - before.heapBytes, after.privateBytes - before.privateBytes,
          after.handles - before.handles};
}

Rate PerCall(const Holding& grown, int calls) {
  return {static_cast<double>(grown.heapBytes) / calls,
          static_cast<double>(grown.privateBytes) / calls,
          static_cast<double>(grown.handles) / calls};
}

// Whole phases over every call of the kind: a phase's length is a multiple
// of its variety, so each phase makes each call as often.
int Rounded(int calls, int variety) {
  const int unit = std::max(variety, 1);
  return std::max(1, (calls + unit - 1) / unit) * unit;
}

// A leak grows with the calls: it shows in both of two phases, N calls and
// then 2N, at a steady rate; a cache filled once (in the warm-up, or in the
// first phase) shows in one at most. From fresh threads, as many in each
// phase, the second phase's growth less the first's is N calls' alone.
void Measure(const Measured& measured, bool fresh, Reporter& report) {
  const std::wstring from = fresh ? L" from fresh threads" : L" from one thread";
  const std::wstring stage = measured.what + from + L", measured for leaks";
  const int first = Rounded(kLeakCalls, measured.variety);
  int next = 0;
  Calling(stage + L" (warm-up)", false);
  Make(measured, Rounded(std::max(20, measured.variety), measured.variety), fresh, &next);
  double perThread = 0;
  // One measurement: both phases' rates, and from fresh threads their
  // difference as well.
  const auto measure = [&] {
    Calling(stage + L" (" + std::to_wstring(first) + L" calls)", false);
    const Holding grownOne = Phase(measured, first, fresh, &next);
    Calling(stage + L" (" + std::to_wstring(2 * first) + L" calls)", false);
    const Holding grownTwo = Phase(measured, 2 * first, fresh, &next);
    const Rate one = PerCall(grownOne, first);
    const Rate two = PerCall(grownTwo, 2 * first);
    Rate found{std::min(one.heapBytes, two.heapBytes), std::min(one.privateBytes, two.privateBytes),
               std::min(one.handles, two.handles)};
    if (fresh) {
      // Growth = calls x rate + threads x what each leaves: two phases, two
      // unknowns. What each thread leaves is shown, not judged: memory that
      // a cache or the system takes once in the first phase looks the same.
      const Rate calls = PerCall(
          {grownTwo.heapBytes - grownOne.heapBytes, grownTwo.privateBytes - grownOne.privateBytes,
           grownTwo.handles - grownOne.handles},
          first);
      found = {std::min(found.heapBytes, calls.heapBytes),
               std::min(found.privateBytes, calls.privateBytes),
               std::min(found.handles, calls.handles)};
      perThread = static_cast<double>(2 * grownOne.heapBytes - grownTwo.heapBytes) / kFreshThreads;
    }
    return found;
  };
  const auto leaking = [](const Rate& rate) {
    return rate.heapBytes >= kLeakHeapBytesPerCall ||
           rate.privateBytes >= kLeakPrivateBytesPerCall || rate.handles >= kLeakHandlesPerCall;
  };
  Rate steady = measure();
  if (fresh && leaking(steady)) {
    // Threads coming and going move the heaps a little now and then; a leak
    // shows again in a second measurement, where the system's noise rarely
    // does.
    const Rate again = measure();
    steady = {std::min(steady.heapBytes, again.heapBytes),
              std::min(steady.privateBytes, again.privateBytes),
              std::min(steady.handles, again.handles)};
  }
  const bool heap = steady.heapBytes >= kLeakHeapBytesPerCall;
  const bool pages = steady.privateBytes >= kLeakPrivateBytesPerCall;
  const bool handles = steady.handles >= kLeakHandlesPerCall;
  wchar_t rate[240];
  swprintf(rate, 240,
           L"%.1f heap bytes, %.0f private bytes and %.2f handles a call (over %d calls, then %d; "
           L"a leak from %.0f, %.0f and %.2f)",
           std::max(steady.heapBytes, 0.0), std::max(steady.privateBytes, 0.0),
           std::max(steady.handles, 0.0), first, 2 * first, kLeakHeapBytesPerCall,
           kLeakPrivateBytesPerCall, kLeakHandlesPerCall);
  std::wstring threads;
  if (fresh) {
    wchar_t left[120];
    swprintf(left, 120, L"; about %.0f heap bytes stayed after each of %d threads",
             std::max(perThread, 0.0), kFreshThreads);
    threads = left;
  }
  const bool leaks = heap || pages || handles;
  report(!leaks, measured.what + from + (leaks ? L" leak" : L": growth") + L" " + rate + threads);
}

// The requests a kind of Action sends, cycled through.
Measured ActionWith(const Exports& plugin, const std::wstring& what,
                    std::vector<NamedRequest> requests) {
  const auto shared = std::make_shared<const std::vector<NamedRequest>>(std::move(requests));
  const int variety = static_cast<int>(shared->size());
  return {L"Action with " + what, variety, [&plugin, shared](int call) {
            const NamedRequest& request =
                (*shared)[static_cast<std::size_t>(call) % shared->size()];
            plugin.Action(request.null ? nullptr : request.text.c_str(), L"");
          }};
}

// Well-formed requests of several shapes.
std::vector<NamedRequest> PlainRequests() {
  std::vector<NamedRequest> requests = {
      {L"a one-item request", Request(L"leak check")},
      {L"a request of three items", Packed({L"first", L"second item", L"3"})},
      {L"a request of one 4 KiB item", Request(std::wstring(4096, L'q'))},
      {L"a request of 40 items", Packed(std::vector<std::wstring>(40, L"item"))},
  };
  return requests;
}

// The kit's hostile requests but the 16 MiB one, whose own cost would
// dominate the measurement.
std::vector<NamedRequest> MeasuredHostileRequests() {
  std::vector<NamedRequest> requests;
  for (NamedRequest& request : packplug::HostileRequests()) {
    if (request.text.size() <= (64u << 10)) requests.push_back(std::move(request));
  }
  return requests;
}

}  // namespace

void CheckLeaks(const Subject& subject, Reporter& report) {
  const Exports& plugin = subject.plugin;
  if (plugin.action == nullptr || plugin.info == nullptr) return;
  std::vector<Measured> kinds = {
      ActionWith(plugin, L"requests", PlainRequests()),
      ActionWith(plugin, L"edge requests", packplug::EdgeRequests()),
      ActionWith(plugin, L"hostile requests", MeasuredHostileRequests()),
      ActionWith(plugin, L"malformed requests", SeededHostileRequests(subject.seed, 12)),
  };
  if (!subject.requests.empty()) {
    std::vector<NamedRequest> own;
    if (packplug::ReadRequestFolder(subject.requests, &own) && !own.empty()) {
      kinds.push_back(ActionWith(plugin, L"the plugin's own requests", std::move(own)));
    }
  }
  kinds.push_back({L"Info", 1, [&plugin](int) { plugin.Info(); }});
  for (const bool fresh : {false, true}) {
    for (const Measured& kind : kinds) Measure(kind, fresh, report);
  }
}

}  // namespace plughost
