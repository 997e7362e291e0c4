#include "tools/plughost/leak_checks.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

#include "tools/host/process_memory.h"
#include "tools/plughost/check_requests.h"
#include "tools/plughost/worker_child.h"

namespace plughost {
namespace {

// A call's growth in both of two phases before it is a leak.
constexpr double kLeakBytesPerCall = 128;
constexpr double kLeakHandlesPerCall = 0.01;
constexpr int kLeakCalls = 500;  // the first phase; the second has twice as many

// Private bytes and handles over `calls` rounds of Action and Info, from
// `threads` threads.
struct Growth {
  double bytes = 0;
  double handles = 0;
};
Growth Grow(const Exports& plugin, int threads, int calls) {
  const std::wstring request = Request(L"leak check");
  const DWORD handlesBefore = packplug::HandleCount();
  const std::size_t bytesBefore = packplug::PrivateBytes();
  std::vector<std::thread> workers;
  for (int thread = 0; thread < threads; ++thread) {
    workers.emplace_back([&] {
      CallFromThisThread();
      for (int call = 0; call < calls / threads; ++call) {
        plugin.Action(request.c_str(), L"");
        plugin.Info();
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  Growth growth;
  growth.bytes = static_cast<double>(static_cast<long long>(packplug::PrivateBytes()) -
                                     static_cast<long long>(bytesBefore));
  growth.handles =
      static_cast<double>(static_cast<long long>(packplug::HandleCount()) - handlesBefore);
  return growth;
}

}  // namespace

// A leak grows with the calls: it shows in both of two phases, N calls and
// then 2N, at a steady rate; a cache filled once shows in one.
void CheckLeaks(const Subject& subject, Reporter& report) {
  const Exports& plugin = subject.plugin;
  if (plugin.action == nullptr || plugin.info == nullptr) return;
  for (const int threads : {1, 4}) {
    const std::wstring from =
        threads == 1 ? L"from one thread" : L"from " + std::to_wstring(threads) + L" threads";
    const std::wstring stage = L"Action and Info " + from + L", measured for leaks";
    Calling(stage + L" (warm-up)", false);
    Grow(plugin, threads, 100);
    Calling(stage + L" (" + std::to_wstring(kLeakCalls) + L" calls)", false);
    const Growth first = Grow(plugin, threads, kLeakCalls);
    Calling(stage + L" (" + std::to_wstring(2 * kLeakCalls) + L" calls)", false);
    const Growth second = Grow(plugin, threads, 2 * kLeakCalls);
    const double bytes = std::min(first.bytes / kLeakCalls, second.bytes / (2 * kLeakCalls));
    const double handles = std::min(first.handles / kLeakCalls, second.handles / (2 * kLeakCalls));
    wchar_t rate[160];
    swprintf(rate, 160, L"%.0f bytes and %.2f handles a call (over %d calls, then %d)",
             std::max(bytes, 0.0), std::max(handles, 0.0), kLeakCalls, 2 * kLeakCalls);
    const bool leaks = bytes >= kLeakBytesPerCall || handles >= kLeakHandlesPerCall;
    report(!leaks, L"Action and Info " + from + (leaks ? L" leak " : L": growth ") + rate);
  }
}

}  // namespace plughost
