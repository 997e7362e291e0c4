#include "tools/plughost/checks/leak_checks.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tools/plughost/call/call_hooks.h"
#include "tools/plughost/call/owned_window.h"
#include "tools/plughost/checks/check_requests.h"
#include "tools/plughost/checks/resource_counts.h"

namespace plughost {
namespace {

// The first phase's calls; the second has twice as many. Enough for a
// handle kept on one call in a hundred to show in each.
constexpr int kLeakCalls = 150;
// Each of the plugin's own request files alone: fewer calls, from one
// thread, since there may be many files. The heaps are counted to the byte,
// so a block kept on each call shows in 16 as it does in 150.
constexpr int kFileLeakCalls = 16;
// Distinct requests: a cache of this many entries fills in the warm-up, one
// that grows without bound goes on growing.
constexpr int kDistinctWarmUp = 256;
// Fresh threads, a few at a time, make each phase's calls: as many threads
// in both phases, each making twice the calls in the second, so that the
// difference is the calls' growth alone and what stays of each thread apart.
constexpr int kFreshThreads = 8;
constexpr int kFreshThreadsAtOnce = 4;

// A call's growth of each kind, over a phase.
using Rate = std::array<double, kResourceKinds>;

// A kind of call measured for leaks: `call(n)` makes its n-th call.
struct Measured {
  std::wstring what;  // "Action with edge requests"
  int variety;        // how many different calls it cycles through
  std::function<void(int)> call;
  int calls = kLeakCalls;  // the first phase's
  int warmUp = 20;         // calls at least, before the first phase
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

// What the process gained over `calls` calls; 0 for a kind not counted.
Holding Phase(const Measured& measured, int calls, bool fresh, int* next) {
  const Holding before = Held();
  Make(measured, calls, fresh, next);
  const Holding after = Held();
  Holding grown{};
  for (std::size_t kind = 0; kind < kResourceKinds; ++kind) {
    grown[kind] = before[kind] < 0 || after[kind] < 0 ? 0 : after[kind] - before[kind];
  }
  return grown;
}

Rate PerCall(const Holding& grown, int calls) {
  Rate rate{};
  for (std::size_t kind = 0; kind < kResourceKinds; ++kind) {
    rate[kind] = static_cast<double>(grown[kind]) / calls;
  }
  return rate;
}

Rate Least(const Rate& one, const Rate& two) {
  Rate least{};
  for (std::size_t kind = 0; kind < kResourceKinds; ++kind) {
    least[kind] = std::min(one[kind], two[kind]);
  }
  return least;
}

bool Leaks(const Rate& rate, std::size_t kind) { return rate[kind] >= KindOf(kind).leakPerCall; }
bool Leaking(const Rate& rate) {
  for (std::size_t kind = 0; kind < kResourceKinds; ++kind) {
    if (Leaks(rate, kind)) return true;
  }
  return false;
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
struct Measurement {
  bool leaks;
  std::wstring line;
  Rate rate;
};

Measurement MeasureOnce(const Measured& measured, bool fresh) {
  const std::wstring from = fresh ? L" from fresh threads" : L" from one thread";
  const std::wstring stage = measured.what + from + L", measured for leaks";
  const int first = Rounded(measured.calls, measured.variety);
  int next = 0;
  Calling(stage + L" (warm-up)", false);
  Make(measured, Rounded(std::max(measured.warmUp, measured.variety), measured.variety), fresh,
       &next);
  double perThread = 0;
  // One measurement: both phases' rates, and from fresh threads their
  // difference as well.
  const auto measure = [&] {
    Calling(stage + L" (" + std::to_wstring(first) + L" calls)", false);
    const Holding grownOne = Phase(measured, first, fresh, &next);
    Calling(stage + L" (" + std::to_wstring(2 * first) + L" calls)", false);
    const Holding grownTwo = Phase(measured, 2 * first, fresh, &next);
    Rate found = Least(PerCall(grownOne, first), PerCall(grownTwo, 2 * first));
    if (fresh) {
      // Growth = calls x rate + threads x what each leaves: two phases, two
      // unknowns. What each thread leaves is shown, not judged: memory that
      // a cache or the system takes once in the first phase looks the same.
      Holding difference{};
      for (std::size_t kind = 0; kind < kResourceKinds; ++kind) {
        difference[kind] = grownTwo[kind] - grownOne[kind];
      }
      found = Least(found, PerCall(difference, first));
      perThread =
          static_cast<double>(2 * grownOne[kHeapBytes] - grownTwo[kHeapBytes]) / kFreshThreads;
    }
    return found;
  };
  Rate steady = measure();
  if (fresh && Leaking(steady)) {
    // Threads coming and going move the heaps a little now and then; a leak
    // shows again in a second measurement, where the system's noise rarely
    // does.
    steady = Least(steady, measure());
  }
  const bool leaks = Leaking(steady);
  wchar_t rate[400];
  swprintf(rate, 400, L"%.1f heap bytes, %.0f private bytes and %.2f handles a call",
           std::max(steady[kHeapBytes], 0.0), std::max(steady[kPrivateBytes], 0.0),
           std::max(steady[kHandles], 0.0));
  std::wstring text = rate;
  // The other kinds are named when they leak.
  for (std::size_t kind = kHandles + 1; kind < kResourceKinds; ++kind) {
    if (!Leaks(steady, kind)) continue;
    swprintf(rate, 400, L"; %.*f %ls a call (a leak from %g)", KindOf(kind).decimals, steady[kind],
             KindOf(kind).name, KindOf(kind).leakPerCall);
    text += rate;
  }
  swprintf(rate, 400, L" (over %d calls, then %d; a leak from %g, %g and %g)", first, 2 * first,
           KindOf(kHeapBytes).leakPerCall, KindOf(kPrivateBytes).leakPerCall,
           KindOf(kHandles).leakPerCall);
  text += rate;
  if (fresh) {
    swprintf(rate, 400, L"; about %.0f heap bytes stayed after each of %d threads",
             std::max(perThread, 0.0), kFreshThreads);
    text += rate;
  }
  return {leaks, measured.what + from + (leaks ? L" leak" : L": growth") + L" " + text, steady};
}

void Measure(const Measured& measured, bool fresh, Reporter& report) {
  const Measurement measurement = MeasureOnce(measured, fresh);
  report(!measurement.leaks, measurement.line);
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

// Lists as long as a host's largest, which a plugin may treat apart.
std::vector<NamedRequest> ManyItemRequests() {
  std::vector<NamedRequest> requests;
  for (const std::size_t items : {500u, 1000u}) {
    std::vector<std::wstring> list;
    for (std::size_t item = 0; item < items; ++item) list.push_back(L"i" + std::to_wstring(item));
    requests.push_back({L"a request of " + std::to_wstring(items) + L" items", Packed(list)});
  }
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
  report(true,
         L"leaks are measured in a host's state (Window given its window, then OnLoad), "
         L"for each kind of request and each of the plugin's own request files on its own; " +
             CountedKinds());
  // As a host has it when it calls: its window given, the plugin loaded.
  const OwnedWindow window;
  plugin.Window(window.Value());
  plugin.OnLoad();
  std::vector<Measured> kinds = {
      ActionWith(plugin, L"requests", PlainRequests()),
      ActionWith(plugin, L"requests of many items", ManyItemRequests()),
      ActionWith(plugin, L"edge requests", packplug::EdgeRequests()),
      ActionWith(plugin, L"hostile requests", MeasuredHostileRequests()),
      ActionWith(plugin, L"malformed requests", SeededHostileRequests(subject.seed, 12)),
  };
  // Every call a request never sent before: a plugin that keeps something
  // for each distinct request grows with them, one with a bounded cache
  // stops at its bound.
  // (Numbered apart from the calls', which start again from each thread.)
  const auto sent = std::make_shared<std::atomic<long>>(0);
  Measured distinct{L"Action with distinct requests", 1, [&plugin, sent](int) {
                      const std::wstring request =
                          Request(L"distinct request " + std::to_wstring((*sent)++));
                      plugin.Action(request.c_str(), L"");
                    }};
  distinct.warmUp = kDistinctWarmUp;
  kinds.push_back(distinct);
  std::vector<NamedRequest> own;
  if (!subject.requests.empty() && packplug::ReadRequestFolder(subject.requests, &own) &&
      !own.empty()) {
    kinds.push_back(ActionWith(plugin, L"the plugin's own requests", own));
  }
  kinds.push_back({L"Info", 1, [&plugin](int) { plugin.Info(); }});
  for (const bool fresh : {false, true}) {
    for (const Measured& kind : kinds) Measure(kind, fresh, report);
    if (fresh) break;
    // Each request file on its own, so that a leak on one is not spread
    // over all of them.
    if (own.size() < 2) continue;
    // A line for each file that leaks, and one for all the others.
    Rate most{};
    std::size_t passing = 0;
    for (const NamedRequest& file : own) {
      Measured alone = ActionWith(plugin, file.what, {file});
      alone.calls = kFileLeakCalls;
      alone.warmUp = 4;
      const Measurement measurement = MeasureOnce(alone, false);
      if (measurement.leaks) {
        report(false, measurement.line);
        continue;
      }
      ++passing;
      for (std::size_t kind = 0; kind < kResourceKinds; ++kind) {
        most[kind] = std::max(most[kind], measurement.rate[kind]);
      }
    }
    wchar_t rate[200];
    swprintf(rate, 200,
             L"at most %.1f heap bytes, %.0f private bytes and %.2f handles a call (over %d "
             L"calls, then %d)",
             most[kHeapBytes], most[kPrivateBytes], most[kHandles], kFileLeakCalls,
             2 * kFileLeakCalls);
    if (passing > 0) {
      report(true, L"Action with each of " + std::to_wstring(passing) +
                       (passing == own.size() ? L"" : L" other") +
                       L" request files of the plugin's own on its own, from one thread: growth " +
                       rate);
    }
  }
  plugin.OnUnload();
  window.Pump();
}

}  // namespace plughost
