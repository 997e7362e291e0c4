/*
 * Loads the plugin into this process, checks that its exports are there, and prints a table with
 * one row for each pairing of call and thread count. Measure runs the threads for a row and boils
 * their timings down to a rate and two percentiles. The rows run one after another, each for the
 * full time, so the whole takes about four times the seconds given. A plugin that cannot be loaded
 * or lacks an export ends the run before the table.
 */
#include "tools/plughost/run/bench.h"

#include <windows.h>
// After windows.h, which it needs.
#include <oleauto.h>

#include <algorithm>
#include <cwchar>
#include <functional>
#include <thread>
#include <vector>

#include "tools/host/bstr_slot.h"
#include "tools/plughost/call/calls.h"
#include "tools/plughost/call/plugin_loader.h"
#include "tools/plughost/reports/console.h"
#include "tools/plughost/reports/timing.h"
#include "tools/plughost/reports/unicode_text.h"

namespace plughost {
namespace {

struct Latencies {
  double callsPerSecond = 0;
  double median = 0;
  double p99 = 0;
};

// Calls `call` from `threads` threads for about `seconds`.
Latencies Measure(int threads, double seconds, const std::function<void()>& call) {
  // Each thread appends to a vector of its own, so no lock disturbs the timings. The outer vector
  // gets its full size before any thread starts, which keeps the references held by the threads
  // valid.
  std::vector<std::vector<double>> perThread(static_cast<std::size_t>(threads));
  std::vector<std::thread> workers;
  const double start = Seconds();
  for (int thread = 0; thread < threads; ++thread) {
    workers.emplace_back([&, thread] {
      std::vector<double>& times = perThread[static_cast<std::size_t>(thread)];
      // The time is looked at only between calls, so a call under way at the end is finished and
      // counted. That is why elapsed is taken after the joins and not assumed to equal seconds.
      while (Seconds() - start < seconds) {
        const double before = Seconds();
        call();
        times.push_back(Seconds() - before);
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  const double elapsed = Seconds() - start;
  std::vector<double> all;
  for (const auto& times : perThread) all.insert(all.end(), times.begin(), times.end());
  Latencies result;
  // With no time to run there may be no timings at all; the figures then stay 0 and nothing is
  // divided or indexed.
  if (all.empty()) return result;
  std::sort(all.begin(), all.end());
  result.callsPerSecond = static_cast<double>(all.size()) / elapsed;
  result.median = all[all.size() / 2];
  // With 200 sorted timings the median is the one at index 100 and this one is at index 198. With
  // a single timing both are index 0.
  result.p99 = all[std::min(all.size() - 1, all.size() * 99 / 100)];
  return result;
}

std::wstring Micro(double seconds) {
  wchar_t text[32];
  swprintf(text, 32, L"%.1f us", seconds * 1e6);
  return text;
}

}  // namespace

int Bench(const std::wstring& path, const std::wstring& shown, const std::wstring& request,
          double seconds) {
  const LoadAttempt loaded = LoadPlugin(path);
  if (loaded.failure != kOk) {
    Error(L"plughost: " + loaded.problem + L"\n");
    return loaded.failure;
  }
  const Exports plugin(loaded.module.get());
  if (const char* missing = plugin.Missing()) {
    Error(L"plughost: " + path + L" has no export named " + FromUtf8(missing) + L"\n");
    return kMissingExport;
  }
  const int several = 4;
  wchar_t duration[32];
  swprintf(duration, 32, L"%.1f", seconds);
  Out(L"bench " + shown + L", about " + duration + L" s a row\n");
  Out(L"| call | threads | calls/s | median | 99th percentile |\n|---|---|---|---|---|\n");
  const struct {
    const wchar_t* name;
    std::function<void()> call;
  } calls[] = {
      {L"Info", [&] { packplug::FilledSlot(plugin.info); }},
      {L"Action", [&] {
         packplug::FilledSlot([&](BSTR* slot) { plugin.action(0, 0, request.c_str(), slot); });
       }}};
  for (const auto& call : calls) {
    for (const int threads : {1, several}) {
      const Latencies figures = Measure(threads, seconds, call.call);
      wchar_t rate[32];
      swprintf(rate, 32, L"%.0f", figures.callsPerSecond);
      Out(L"| " + std::wstring(call.name) + L" | " + std::to_wstring(threads) + L" | " + rate +
          L" | " + Micro(figures.median) + L" | " + Micro(figures.p99) + L" |\n");
    }
  }
  return kOk;
}

}  // namespace plughost
