/*
 * Checks that a plugin behaves as a host needs, and measures how fast it answers. Check walks the
 * kSteps table and starts a worker for each step up to the wanted level; CheckStep finds a step by
 * name, loads the plugin and runs it. Findings travel back as printed lines, which Check sorts by
 * their prefix and counts, so Reporter's prefixes and Check's parsing must change together. Bench
 * starts no workers: it loads the plugin itself and times Info and Action from one thread and from
 * several.
 */
#include "tools/plughost/check.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iterator>
#include <thread>

#include "text/field_text.h"
#include "tools/plughost/calls.h"
#include "tools/plughost/console.h"
#include "tools/plughost/worker.h"
#include "tools/process_memory.h"

namespace plughost {
namespace {

// Limits a well-behaved plugin stays far inside.
constexpr double kCallSeconds = 5;                 // one call, even of 16 MiB
// CheckLoadAndUnload writes this limit as the literal 50 in its failure message, so the two must
// be changed together.
constexpr DWORD kHandleGrowth = 50;                // over 100 load-unload cycles
// 16777216 bytes, which the failure message gives as 16384 KiB.
constexpr std::size_t kPrivateGrowth = 16u << 20;  // likewise

// Read from a steady clock, so the difference of two readings is a true duration even if the
// system time is changed between them. One reading alone means nothing.
double Seconds() {
  using Clock = std::chrono::steady_clock;
  return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

// Whether every character of the text matches the shape, where '0' stands
// for any digit and anything else for itself.
bool HasShape(const std::wstring& text, const std::wstring& shape) {
  // Equal lengths keep shape[at] in range below. They also make leading zeros count: "1.2.3" does
  // not fit "00.00.0000", while "01.02.0003" does.
  if (text.size() != shape.size()) return false;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const bool digit = text[at] >= L'0' && text[at] <= L'9';
    if (shape[at] == L'0' ? !digit : text[at] != shape[at]) return false;
  }
  return true;
}

class Reporter {
 public:
  void operator()(bool passed, const std::wstring& what) {
    // One failure sticks: later passes do not clear it, and Result then gives kCheckFailed for the
    // whole step.
    failed_ = failed_ || !passed;
    // Check recognises a finding by these first characters and reads the output line by line, so
    // each finding has to stay on one line.
    Out(std::wstring(passed ? L"  ok    " : L"  FAIL  ") + what + L"\n");
  }
  int Result() const { return failed_ ? kCheckFailed : kOk; }

 private:
  bool failed_ = false;
};

// A request of one argument.
std::wstring Request(const std::wstring& item) {
  // A count of 1, then the item's length in wide characters, then the item. For "in order" the
  // length is 8.
  return L"0000000001" + pellomark::FieldText<wchar_t>(static_cast<std::uint32_t>(item.size())) +
         item;
}

// Calls Action, timing it; says what was wrong with the reply, or "".
std::wstring TimedAction(const Exports& plugin, const wchar_t* request, const std::wstring& what) {
  // Only the call itself is timed, not the unpacking of its reply. The limit is tested after the
  // call has returned, so a call that never returns is left to the worker's timeout.
  const double start = Seconds();
  const HostString reply = plugin.Action(request);
  const double took = Seconds() - start;
  const Reply read = ReadReply(reply.get());
  // A malformed reply is named before a slow one, so a call that is both gives just this problem.
  if (!read.check.wellFormed) return Malformed(L"the reply to " + what, reply.get(), read.check);
  if (took > kCallSeconds) {
    // The seconds are cut to whole numbers: 7.9 is shown as 7.
    return L"the reply to " + what + L" took " + std::to_wstring(static_cast<int>(took)) +
           L" s, past the limit of " + std::to_wstring(static_cast<int>(kCallSeconds)) + L" s";
  }
  return L"";
}

// Works on the module rather than on Exports, so that every missing name gets a finding of its own
// instead of only the first.
void CheckExports(HMODULE module, Reporter& report) {
  for (const char* name : {"Action", "Info", "OnLoad", "OnUnload", "Window"}) {
    const bool found = GetProcAddress(module, name) != nullptr;
    report(found, L"export " + FromUtf8(name) + (found ? L"" : L" is missing"));
  }
  const FARPROC onLoad = GetProcAddress(module, "OnLoad");
  const FARPROC onUnload = GetProcAddress(module, "OnUnload");
  // Addresses are compared only when both exist; a missing one has already been reported above.
  if (onLoad != nullptr && onUnload != nullptr) {
    report(onLoad == onUnload, onLoad == onUnload
                                   ? L"OnLoad and OnUnload share one address"
                                   : L"OnLoad and OnUnload are at different addresses");
  }
}

void CheckDescription(const Exports& plugin, Reporter& report) {
  // Without the export there is nothing to call, and the exports step reports that it is missing.
  // The other checks that return early on a null pointer rely on the same.
  if (plugin.info == nullptr) return;
  const HostString text = plugin.Info();
  const Reply reply = ReadReply(text.get());
  report(reply.check.wellFormed, reply.check.wellFormed
                                     ? L"Info answers a well-formed packed list"
                                     : Malformed(L"Info's reply", text.get(), reply.check));
  // The items of a malformed list say nothing reliable, so neither their count nor their shapes
  // are judged.
  if (!reply.check.wellFormed) return;
  const int count = reply.items.Count();
  report(count == 7, L"Info has " + std::to_wstring(count) + (count == 1 ? L" item" : L" items") +
                         (count == 7 ? L"" : L", not 7"));
  // Indexes count from 0, so the version is the third item.
  const struct {
    int index;
    const wchar_t* what;
    const wchar_t* shape;
  } shapes[] = {{2, L"version", L"00.00.0000"},
                {5, L"number code", L"000000000"},
                {6, L"group code", L"000000-000000-000000-000000"}};
  for (const auto& shape : shapes) {
    // A short list has already failed on its count. With 5 items the version is still checked,
    // while indexes 5 and 6 are skipped rather than read past the end.
    if (shape.index >= count) continue;
    const std::wstring value = Text(reply.items.ItemView(shape.index));
    const bool fits = HasShape(value, shape.shape);
    report(fits, std::wstring(shape.what) + L" \"" + value + L"\"" +
                     (fits ? L" has the shape " : L" does not have the shape ") + shape.shape);
  }
}

void CheckReply(const Exports& plugin, Reporter& report) {
  if (plugin.action == nullptr) return;
  // The temporary request lives until this whole statement ends, so its c_str() stays valid
  // throughout the call.
  const std::wstring problem =
      TimedAction(plugin, Request(L"plughost check").c_str(), L"a request");
  report(problem.empty(), problem.empty() ? L"Action answers a well-formed packed list" : problem);
}

void CheckHostOrder(const Exports& plugin, Reporter& report) {
  // The calls below go through the pointers without testing them, so all five must be there. A
  // missing one is a failure here, not a reason to skip the step.
  if (!plugin.Complete()) {
    report(false, L"the host's order needs all five exports; " + FromUtf8(plugin.Missing()) +
                      L" is missing");
    return;
  }
  // The order of these four calls is what is being tested. The number is passed on as the window
  // handle; no window is created for it here.
  const int window = plugin.Window(0x1234);
  const int loaded = plugin.OnLoad();
  const std::wstring problem = TimedAction(plugin, Request(L"in order").c_str(), L"a request");
  const int unloaded = plugin.OnUnload();
  std::wstring what = L"Window, OnLoad, Action, OnUnload in a host's order";
  // A nonzero return value is reported in place of any problem with Action's reply, so the step
  // gives one finding either way.
  if (window != 0 || loaded != 0 || unloaded != 0) {
    report(false, what + L": Window, OnLoad and OnUnload return " + std::to_wstring(window) +
                      L", " + std::to_wstring(loaded) + L" and " + std::to_wstring(unloaded) +
                      L", not 0");
  } else {
    report(problem.empty(), problem.empty() ? what : what + L": " + problem);
  }
}

void CheckRequests(const Exports& plugin, Reporter& report,
                   const std::vector<std::pair<std::wstring, std::wstring>>& requests,
                   bool withNull) {
  if (plugin.action == nullptr) return;
  // Null needs a call of its own because the pairs hold strings, which cannot stand for a null
  // pointer. What each reply says is not compared with anything; it must only be well-formed and
  // in time.
  if (withNull) {
    const std::wstring problem = TimedAction(plugin, nullptr, L"a null request");
    report(problem.empty(),
           problem.empty() ? L"Action answers a null request with a well-formed list" : problem);
  }
  for (const auto& [what, request] : requests) {
    const std::wstring problem = TimedAction(plugin, request.c_str(), what);
    report(problem.empty(),
           problem.empty() ? L"Action answers " + what + L" with a well-formed list" : problem);
  }
}

void CheckSameDescription(const Exports& plugin, Reporter& report) {
  if (plugin.info == nullptr) return;
  // HostText copies the characters out while the temporary HostString still exists, so first stays
  // valid after this statement.
  const std::wstring first = HostText(plugin.Info().get());
  int differing = 0;
  // Each comparison adds 1 when the text differs from the first reply and 0 when it does not.
  for (int call = 0; call < 100; ++call) differing += HostText(plugin.Info().get()) != first;
  report(differing == 0, differing == 0 ? L"Info answers alike on 100 calls"
                                        : L"Info answered differently on " +
                                              std::to_wstring(differing) + L" of 100 calls");
}

void CheckThreads(const Exports& plugin, Reporter& report) {
  if (plugin.action == nullptr || plugin.info == nullptr) return;
  std::vector<std::wstring> requests;
  std::vector<std::wstring> answers;
  // The answers are collected on one thread before the others start and serve as the yardstick.
  // From then on both vectors are only read, so the threads need no lock.
  for (int index = 0; index < 16; ++index) {
    requests.push_back(Request(L"thread request " + std::to_wstring(index)));
    answers.push_back(HostText(plugin.Action(requests.back().c_str()).get()));
  }
  const std::wstring description = HostText(plugin.Info().get());
  std::atomic<int> wrongInfo{0};
  std::atomic<int> wrongAction{0};
  std::vector<std::thread> threads;
  for (int thread = 0; thread < 8; ++thread) {
    threads.emplace_back([&, thread] {
      for (int call = 0; call < 200; ++call) {
        // Shifts each thread by one, so that threads at the same call number send different
        // requests. Thread 3 at call 15 takes index 18 % 16 = 2.
        const std::size_t index = static_cast<std::size_t>(thread + call) % requests.size();
        const HostString reply = plugin.Action(requests[index].c_str());
        // The form is tested as well as the text, because a reply that was already malformed on
        // one thread would otherwise pass as equal.
        if (!ReadReply(reply.get()).check.wellFormed || HostText(reply.get()) != answers[index]) {
          ++wrongAction;
        }
        if (HostText(plugin.Info().get()) != description) ++wrongInfo;
      }
    });
  }
  // The threads use the locals above by reference, so they must end before the counters are read
  // and before this function returns.
  for (std::thread& thread : threads) thread.join();
  report(wrongAction == 0,
         L"Action from 8 threads at once: " +
             (wrongAction == 0 ? std::wstring(L"every reply well-formed and as one thread got it")
                               : std::to_wstring(wrongAction.load()) +
                                     L" of 1600 replies malformed or unlike one thread's"));
  report(wrongInfo == 0, L"Info from 8 threads at once: " +
                             (wrongInfo == 0 ? std::wstring(L"every reply alike")
                                             : std::to_wstring(wrongInfo.load()) +
                                                   L" of 1600 replies unlike one thread's"));
}

// One load-unload cycle with a host's calls between; false when it cannot load.
bool Cycle(const std::wstring& path) {
  const LoadedPlugin loaded = LoadPlugin(path);
  if (loaded.failure != kOk) return false;
  const Exports plugin(loaded.module.get());
  // The calls below need every pointer, so a plugin lacking one export counts as one that cannot
  // be loaded.
  if (!plugin.Complete()) return false;
  plugin.Window(0x1234);
  plugin.OnLoad();
  // Ten rounds of Action and Info make the 20 calls that the report mentions. The replies are
  // dropped unread, since this step judges growth alone.
  for (int call = 0; call < 10; ++call) {
    plugin.Action(Request(L"cycle " + std::to_wstring(call)).c_str());
    plugin.Info();
  }
  plugin.OnUnload();
  return true;
}

void CheckLoadAndUnload(const std::wstring& path, Reporter& report) {
  // Memory and handles that are taken once and then kept settle during these cycles, before the
  // first measurement, so they do not count as growth.
  for (int warmUp = 0; warmUp < 3; ++warmUp) {
    if (!Cycle(path)) {
      report(false, L"100 load-unload cycles: the plugin cannot be loaded with all five exports");
      return;
    }
  }
  const DWORD handlesBefore = HandleCount();
  const std::size_t bytesBefore = pellomark::PrivateBytes();
  for (int cycle = 0; cycle < 100; ++cycle) Cycle(path);
  const DWORD handlesAfter = HandleCount();
  const std::size_t bytesAfter = pellomark::PrivateBytes();
  // Signed, so that a drop stays a small negative number and passes: from 110 handles to 100 gives
  // -10, where unsigned arithmetic would wrap to a huge value.
  const long long handleGrowth = static_cast<long long>(handlesAfter) - handlesBefore;
  const long long byteGrowth =
      static_cast<long long>(bytesAfter) - static_cast<long long>(bytesBefore);
  report(handleGrowth <= kHandleGrowth,
         L"100 load-unload cycles with 20 calls each: handles grew by " +
             std::to_wstring(handleGrowth) +
             (handleGrowth <= kHandleGrowth ? L"" : L", past the limit of 50"));
  // The limit is cast to a signed type for the same reason: compared with an unsigned 64-bit
  // limit, a negative growth would turn into a huge one and fail.
  report(byteGrowth <= static_cast<long long>(kPrivateGrowth),
         L"100 load-unload cycles: private bytes grew by " + std::to_wstring(byteGrowth / 1024) +
             L" KiB" +
             (byteGrowth <= static_cast<long long>(kPrivateGrowth)
                  ? L""
                  : L", past the limit of 16384 KiB"));
}

std::vector<std::pair<std::wstring, std::wstring>> EdgeRequests() {
  // The empty text lacks even a count, while the empty list has a count of 0. The last one holds
  // two items, a zero length with nothing after it and then "b" with length 1.
  return {{L"an empty text", L""},
          {L"the empty list", L"0000000000"},
          {L"a list with an empty first item",
           L"0000000002"
           L"0000000000"
           L"0000000001b"}};
}

std::vector<std::pair<std::wstring, std::wstring>> HostileRequests() {
  // Adjacent literals join into one text. In the looping one, the second length field ends at
  // offset 31 and says -21, which leads back to offset 10, the first length field. In the next,
  // the field ends at 20 and says -10, which leads to its own start. A reader that followed such
  // lengths would go round up to 2147483647 times, the largest signed 32-bit count.
  return {
      {L"count 2147483647 on a short text",
       L"2147483647"
       L"0000000001z"},
      {L"lengths that loop back",
       L"2147483647"
       L"0000000001X"
       L"-000000021"},
      {L"a length that stays put",
       L"2147483647"
       L"-000000010"},
      {L"a length past the end",
       L"0000000001"
       L"2147483647tail"},
      {L"fields that are not digits",
       L"abcdefghij"
       L"x0000000001"},
      {L"a 16 MiB argument", Request(std::wstring(16u << 20, L'M'))},
  };
}

// What a step checks: the plugin as loaded, and the path it was loaded from.
struct Subject {
  // Both references point at objects owned by CheckStep, so a Subject must not outlive the run it
  // is made for.
  const std::wstring& path;
  HMODULE module;
  const Exports& plugin;
};

// The steps, each run in a worker of its own, with the level that adds them.
struct Step {
  // The lowest level at which the step runs; higher levels include it.
  int level;
  // Also the step's key: Check passes it to the worker and CheckStep takes the first match, so
  // names must be unique.
  const wchar_t* name;
  // A plain function pointer, which the table's lambdas convert to only because they capture
  // nothing.
  void (*run)(const Subject& subject, Reporter& report);
};
// Steps run in this order. Level 1 runs three of them, level 2 runs seven and level 3 all nine.
const Step kSteps[] = {
    {1, L"exports", [](const Subject& s, Reporter& r) { CheckExports(s.module, r); }},
    {1, L"description", [](const Subject& s, Reporter& r) { CheckDescription(s.plugin, r); }},
    {1, L"reply", [](const Subject& s, Reporter& r) { CheckReply(s.plugin, r); }},
    {2, L"host order", [](const Subject& s, Reporter& r) { CheckHostOrder(s.plugin, r); }},
    {2, L"edge requests",
     [](const Subject& s, Reporter& r) { CheckRequests(s.plugin, r, EdgeRequests(), true); }},
    {2, L"hostile requests",
     [](const Subject& s, Reporter& r) { CheckRequests(s.plugin, r, HostileRequests(), false); }},
    {2, L"same description",
     [](const Subject& s, Reporter& r) { CheckSameDescription(s.plugin, r); }},
    {3, L"threads", [](const Subject& s, Reporter& r) { CheckThreads(s.plugin, r); }},
    {3, L"load and unload", [](const Subject& s, Reporter& r) { CheckLoadAndUnload(s.path, r); }},
};

}  // namespace

int CheckStep(const std::wstring& step, const std::wstring& path) {
  const Step* found =
      std::find_if(std::begin(kSteps), std::end(kSteps),
                   [&step](const Step& candidate) { return step == candidate.name; });
  if (found == std::end(kSteps)) return kUsage;
  const LoadedPlugin loaded = LoadPlugin(path);
  if (loaded.failure != kOk) {
    Error(L"plughost: " + loaded.problem + L"\n");
    return loaded.failure;
  }
  // Missing exports are no reason to stop here: each step either reports them or skips what it
  // cannot call.
  const Exports plugin(loaded.module.get());
  Reporter report;
  found->run({path, loaded.module.get(), plugin}, report);
  return report.Result();
}

int Check(const std::wstring& path, const std::wstring& shown, int level, double timeoutSeconds) {
  int passed = 0;
  int failed = 0;
  bool fault = false;
  bool hang = false;
  for (const Step& step : kSteps) {
    if (step.level > level) continue;
    const WorkerResult result =
        RunWorker({L"check-step", step.name, path}, timeoutSeconds, shown, false);
    // Relies on the load failures having neighbouring codes from kFileMissing to kMissingExport.
    // Such a failure ends the whole check at once, without the totals line.
    if (result.exitCode >= kFileMissing && result.exitCode <= kMissingExport) {
      // The plugin cannot be checked at all; the worker said why.
      Error(FromUtf8(result.output));
      return result.exitCode;
    }
    std::wstring output = FromUtf8(result.output);
    // Also handles a last line without a newline: end becomes the size and start moves one past
    // it, which ends the loop. For "a\nb" start goes 0, 2, 4.
    for (std::size_t start = 0; start < output.size();) {
      std::size_t end = output.find(L'\n', start);
      if (end == std::wstring::npos) end = output.size();
      const std::wstring line = output.substr(start, end - start);
      start = end + 1;
      // Searching backwards from position 0 can match only at the start of the line, so this is a
      // prefix test.
      if (line.rfind(L"  ok", 0) == 0) {
        ++passed;
        Out(line + L"\n");
      } else if (line.rfind(L"  FAIL", 0) == 0) {
        ++failed;
        Out(line + L"\n");
      } else if (line.rfind(L"plughost: ", 0) == 0) {
        // A crash or a hang, which ended the step.
        ++failed;
        // Drops the 10 characters of "plughost: " and puts the step's name in their place, so the
        // reader sees which step was cut short.
        Out(L"  FAIL  " + std::wstring(step.name) + L": " + line.substr(10) + L"\n");
      } else if (!line.empty()) {
        // Other lines are passed on without being counted.
        Out(line + L"\n");
      }
    }
    // Remembered rather than returned, so the remaining steps still run and appear in the totals.
    fault = fault || result.exitCode == kFault;
    hang = hang || result.exitCode == kHang;
  }
  const bool clean = failed == 0;
  Out(std::to_wstring(passed) + L" passed, " + std::to_wstring(failed) + L" failed: " + shown +
      (clean ? L" meets" : L" does not meet") + L" what a host relies on (level " +
      std::to_wstring(level) + L")\n");
  // A fault outranks a hang, and both outrank ordinary failed findings.
  if (fault) return kFault;
  if (hang) return kHang;
  return clean ? kOk : kCheckFailed;
}

namespace {

// Times are in seconds. All three stay 0 when no call was made.
struct Latencies {
  double callsPerSecond = 0;
  double median = 0;
  double p99 = 0;
};

// Calls `call` from `threads` threads for about `seconds`.
Latencies Measure(int threads, double seconds, const std::function<void()>& call) {
  // One list for each thread, so that recording a time needs no lock. The outer vector gets its
  // full size before the threads start, which keeps their references into it valid.
  std::vector<std::vector<double>> perThread(static_cast<std::size_t>(threads));
  std::vector<std::thread> workers;
  const double start = Seconds();
  for (int thread = 0; thread < threads; ++thread) {
    workers.emplace_back([&, thread] {
      std::vector<double>& times = perThread[static_cast<std::size_t>(thread)];
      // The time is tested only between calls, so the last call may run past the end. That is why
      // the rate is later divided by the measured time and not by the requested one.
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
  // With no times, the indexes below would fall outside the list.
  if (all.empty()) return result;
  std::sort(all.begin(), all.end());
  result.callsPerSecond = static_cast<double>(all.size()) / elapsed;
  // The upper of the two middle values when the count is even: index 2 of 4.
  result.median = all[all.size() / 2];
  // With 200 sorted times this is index 198, which leaves one slower time above it.
  result.p99 = all[std::min(all.size() - 1, all.size() * 99 / 100)];
  return result;
}

// Turns seconds into microseconds with one decimal: 0.0000123 becomes "12.3 us".
std::wstring Micro(double seconds) {
  wchar_t text[32];
  swprintf(text, 32, L"%.1f us", seconds * 1e6);
  return text;
}

}  // namespace

int Bench(const std::wstring& path, const std::wstring& shown, const std::wstring& request,
          double seconds) {
  const LoadedPlugin loaded = LoadPlugin(path);
  if (loaded.failure != kOk) {
    Error(L"plughost: " + loaded.problem + L"\n");
    return loaded.failure;
  }
  const Exports plugin(loaded.module.get());
  // Asks for all five exports, although only Info and Action are called below.
  if (const char* missing = plugin.Missing()) {
    Error(L"plughost: " + path + L" has no export named " + FromUtf8(missing) + L"\n");
    return kMissingExport;
  }
  const int several = 4;
  wchar_t duration[32];
  swprintf(duration, 32, L"%.1f", seconds);
  Out(L"bench " + shown + L", about " + duration + L" s a row\n");
  Out(L"| call | threads | calls/s | median | 99th percentile |\n|---|---|---|---|---|\n");
  // std::function gives the two lambdas one common type for the array. They hold plugin and
  // request by reference, which is sound because Measure joins its threads before it returns.
  // Replies are dropped unchecked; only the time counts.
  const struct {
    const wchar_t* name;
    std::function<void()> call;
  } calls[] = {{L"Info", [&] { plugin.Info(); }},
               {L"Action", [&] { plugin.Action(request.c_str()); }}};
  for (const auto& call : calls) {
    // One row with a single thread and one with four, so the table shows how the rate changes when
    // calls run side by side.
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
