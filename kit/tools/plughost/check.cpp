/*
 * Checks a plugin against what a host relies on, and measures its speed. Check starts a worker for
 * each step of the chosen level, passing the step's name, the path and the seed, and turns the
 * worker's results, exit code and time limits into findings and one exit code. CheckStep runs a
 * single step, found by name in the same kSteps table: it loads the plugin if the step needs that,
 * then calls the step's function with a Subject and a Reporter. Random requests and call orders
 * come from the seed, so a failure can be repeated. Bench loads the plugin itself and times bare
 * calls.
 */
#include "tools/plughost/check.h"

#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iterator>
#include <mutex>
#include <thread>

#include "text/field_text.h"
#include "tools/host/process_memory.h"
#include "tools/host/requests.h"
#include "tools/plughost/call_guard.h"
#include "tools/plughost/calls.h"
#include "tools/plughost/console.h"
#include "tools/plughost/exit_codes.h"
#include "tools/plughost/image_checks.h"
#include "tools/plughost/report.h"
#include "tools/plughost/result_files.h"
#include "tools/plughost/unicode_text.h"
#include "tools/plughost/worker_child.h"
#include "tools/plughost/worker_parent.h"

namespace plughost {
namespace {

// Limits a well-behaved plugin stays far inside.
constexpr double kCallCpuSeconds = 5;  // one call's CPU time, even of 16 MiB
// One call's wall time, far above kCallCpuSeconds: a loaded machine may leave
// a call waiting for a processor for a while.
constexpr double kCallWallSeconds = 30;
// Plugin text quoted in a line: enough to see what it is.
constexpr std::size_t kQuotedLongest = 200;
// Caps the load step alone: Check takes the smaller of this and options.timeout, so a timeout of
// 60 gives loading 20 s, and a timeout of 5 leaves it 5 s.
constexpr double kLoadSeconds = 20;                // loading, DllMain included
// CheckLoadAndUnload's messages spell this limit and the next out as 50 and 16384 KiB (16 << 20
// bytes / 1024), so a change here needs the same change there.
constexpr DWORD kHandleGrowth = 50;                // over 100 load-unload cycles
constexpr std::size_t kPrivateGrowth = 16u << 20;  // likewise
// Growth a call may show in both of two phases before it is a leak.
constexpr double kLeakBytesPerCall = 128;
// This makes 5 handles over the first phase's 500 calls and 10 over the second's 1000; a leak must
// reach the rate in both.
constexpr double kLeakHandlesPerCall = 0.01;
// Grow shares the calls among its threads by integer division, so this must stay a multiple of 4,
// the larger thread count in CheckLeaks. Otherwise fewer calls are made than the rates are divided
// by.
constexpr int kLeakCalls = 500;  // the first phase; the second has twice as many
constexpr int kRaceThreads = 8;
// Each round makes as many Action calls as there are race requests, picked at random, then one
// Info call. With the 14 requests of RaceRequests, 8 threads and 40 rounds make 4480 Action calls
// and 320 Info calls.
constexpr int kRaceRounds = 40;  // through every shape of request, on each thread

// Uses the steady clock, so a change of the system's time during a run cannot stretch or shrink a
// limit. Only the difference between two results means anything.
double Seconds() {
  using Clock = std::chrono::steady_clock;
  return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

// Random numbers that are the same for a seed on every build and machine.
class SeededRandom {
 public:
  explicit SeededRandom(std::uint32_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  // SplitMix64: the state moves on by a fixed step, a copy of it is mixed, and the copy's upper 32
  // bits are the result. Unsigned arithmetic wraps the same way everywhere, which the
  // distributions of the standard library do not promise for their results. Changing a constant
  // changes what every seed reported earlier repeats.
  std::uint32_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<std::uint32_t>((z ^ (z >> 31)) >> 32);
  }
  // Gives 0 to bound - 1. The bound must not be 0, which would divide by zero.
  std::uint32_t Below(std::uint32_t bound) { return Next() % bound; }

 private:
  std::uint64_t state_;
};

// Whether every character of the text matches the shape, where '0' stands
// for any digit and anything else for itself.
bool HasShape(const std::wstring& text, const std::wstring& shape) {
  // The loop uses one index for both texts, so their lengths must agree first. "01.20.0003" fits
  // "00.00.0000", while "1.20.0003" already fails on its length. Only the digits 0 to 9 count, not
  // those of other scripts.
  if (text.size() != shape.size()) return false;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const bool digit = text[at] >= L'0' && text[at] <= L'9';
    if (shape[at] == L'0' ? !digit : text[at] != shape[at]) return false;
  }
  return true;
}

std::wstring Packed(const std::vector<std::wstring>& items) {
  return packplug::PackedRequest(items);
}
std::wstring Request(const std::wstring& item) { return packplug::PackedRequest({item}); }

using packplug::EdgeRequests;
using packplug::HostileRequests;
using packplug::NamedRequest;

// Hostile requests made from the seed: a well-formed list with one field
// replaced, cut short or padded with what a reader must survive.
std::vector<NamedRequest> SeededHostileRequests(std::uint32_t seed, int count) {
  // The order of the draws is part of the result: the number of items, their lengths, the kind of
  // damage, then its details. A draw added or moved changes the requests a seed gives.
  SeededRandom random(seed);
  // Each is exactly ten characters, the width of a count or length field, so putting one in place
  // of a field leaves everything after it where it was.
  const wchar_t* const numbers[] = {L"2147483647", L"-000000001", L"0000000000", L"-214748364",
                                    L"9999999999", L"+000000003", L"00000000 3", L"0x00000010"};
  std::vector<NamedRequest> requests;
  for (int index = 0; index < count; ++index) {
    std::vector<std::wstring> items;
    const std::uint32_t itemCount = 1 + random.Below(5);
    for (std::uint32_t item = 0; item < itemCount; ++item) {
      // An item is a run of one letter, from a for the first to e for the fifth, and 1 to 40 long.
      // No item is empty, so the packed text is not either, and the draws below get a bound above
      // 0.
      items.push_back(std::wstring(1 + random.Below(40), static_cast<wchar_t>(L'a' + item)));
    }
    std::wstring text = Packed(items);
    switch (random.Below(4)) {
      case 0: {  // one field replaced
        const std::size_t fields = 1 + itemCount;
        std::size_t field = random.Below(static_cast<std::uint32_t>(fields));
        std::size_t at = 0;
        // Walks to the chosen field. Field 0, the count, has no text behind it; each length field
        // is followed by that many characters. With items of 3 and 2 characters, field 2 starts at
        // 10 + (10 + 3) = 23.
        for (std::size_t skip = 0; skip < field; ++skip) {
          const std::size_t length =
              skip == 0 ? 0 : std::wcstoul(text.substr(at, 10).c_str(), nullptr, 10);
          at += 10 + length;
        }
        if (at + 10 <= text.size()) {
          text.replace(at, 10, numbers[random.Below(std::size(numbers))]);
        }
        break;
      }
      case 1:  // cut short
        // The new length runs from 0 to one less than the old, so the text may end up empty but is
        // never left whole.
        text.resize(random.Below(static_cast<std::uint32_t>(text.size())));
        break;
      case 2:  // a count past the items
        // Draws from the first two numbers only, so the count becomes 2147483647 or -000000001.
        text.replace(0, 10, numbers[random.Below(2)]);
        break;
      default:  // bytes that are not digits where digits belong
        // The place is drawn over the whole text, so the three characters may also land inside an
        // item, which then no longer ends where its length says.
        text.insert(random.Below(static_cast<std::uint32_t>(text.size())), L"-x-");
        break;
    }
    std::wstring shown = text.substr(0, 40);
    requests.push_back({L"seeded hostile request " + std::to_wstring(index + 1) + L" (\"" + shown +
                            (text.size() > 40 ? L"..." : L"") + L"\")",
                        text});
  }
  return requests;
}

// The calling thread's processor time so far, kernel and user.
double ThreadCpuSeconds() {
  FILETIME created{};
  FILETIME exited{};
  FILETIME kernel{};
  FILETIME user{};
  // A failure counts as no time used, which leaves the wall time to judge the call.
  if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
  // A FILETIME holds units of 100 ns in two 32-bit halves, so 50,000,000 units make 5 s.
  auto seconds = [](const FILETIME& time) {
    return static_cast<double>(static_cast<std::uint64_t>(time.dwHighDateTime) << 32 |
                               time.dwLowDateTime) /
           1e7;
  };
  return seconds(kernel) + seconds(user);
}

// Calls Action, timing it; says what was wrong with the reply, or "". A call
// is judged by the processor time it took, which a loaded machine does not
// stretch, and by wall time only against a far ceiling.
std::wstring TimedAction(const Exports& plugin, const NamedRequest& request) {
  const double start = Seconds();
  const double cpuStart = ThreadCpuSeconds();
  const HostString reply =
      plugin.Action(request.null ? nullptr : request.text.c_str(), L"Action with " + request.what);
  const double took = Seconds() - start;
  // Covers the calling thread only. Work the plugin hands to a thread of its own shows in the wall
  // time alone, which is why both are limited.
  const double cpu = ThreadCpuSeconds() - cpuStart;
  const Reply read = ReadReply(reply.get());
  if (!read.check.wellFormed) {
    return Malformed(L"the reply to " + request.what, reply.get(), read.check);
  }
  if (cpu > kCallCpuSeconds || took > kCallWallSeconds) {
    // When both limits are passed the CPU one is named: 6 s of CPU within 40 s of wall time is
    // reported as past the limit of 5 s of CPU.
    const bool cpuBound = cpu > kCallCpuSeconds;
    wchar_t times[160];
    swprintf(times, 160,
             L" took %.1f s of wall time, %.1f s of CPU, past the limit of %.0f s of %ls", took,
             cpu, cpuBound ? kCallCpuSeconds : kCallWallSeconds, cpuBound ? L"CPU" : L"wall time");
    return L"the reply to " + request.what + times;
  }
  return L"";
}

// What a step checks: the plugin as loaded, the path it was loaded from, and
// the seed of the run.
struct Subject {
  // The references are not copies: a Subject is made for one call of a step's function, and
  // CheckStep keeps what it refers to alive until that call returns.
  const std::wstring& path;
  // Null for the steps whose `loads` is false; those use the path alone.
  HMODULE module;
  const Exports& plugin;
  std::uint32_t seed;
  const std::wstring& requests;  // the plugin's own requests' folder, or ""
};

// The plugin's own requests: each *.request file of the folder, in name
// order, its UTF-8 text sent exactly. They reach the paths of the plugin's
// own format that the generic requests never do.
bool OwnRequests(const std::wstring& folder, std::vector<NamedRequest>* requests) {
  WIN32_FIND_DATAW found;
  const HANDLE first = FindFirstFileW((folder + L"\\*.request").c_str(), &found);
  // A folder without a matching file is a success with no requests, which CheckOwnRequests reports
  // in its own words. Another error, such as a folder that does not exist, means the requests
  // cannot be read.
  if (first == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  const std::unique_ptr<void, decltype(&FindClose)> search(first, &FindClose);
  std::vector<std::wstring> names;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
  } while (FindNextFileW(search.get(), &found));
  // Names are compared character by character, not as numbers, so 10.request is sent before
  // 2.request.
  std::sort(names.begin(), names.end());
  for (const std::wstring& name : names) {
    // Opened as binary so that line breaks in a request are not translated. The whole file is
    // gathered before it is converted, since a block of 64 KiB may end in the middle of a UTF-8
    // character.
    const std::unique_ptr<FILE, int (*)(FILE*)> file(
        _wfopen((folder + L"\\" + name).c_str(), L"rb"), &std::fclose);
    if (!file) return false;
    std::string bytes;
    char buffer[65536];
    for (std::size_t read; (read = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;) {
      bytes.append(buffer, read);
    }
    requests->push_back({L"the request file " + name, FromUtf8(bytes)});
  }
  return true;
}

std::wstring SeedNote(std::uint32_t seed) { return L" (seed " + std::to_wstring(seed) + L")"; }

// Goes from the outside in: a missing export or a malformed list ends the step, because there are
// no items to look at. A wrong number of items does not end it; those that are there are still
// checked.
void CheckDescription(const Subject& subject, Reporter& report) {
  const Exports& plugin = subject.plugin;
  if (plugin.info == nullptr) {
    report(false, L"Info is missing");
    return;
  }
  const HostString text = plugin.Info();
  const Reply reply = ReadReply(text.get());
  report(reply.check.wellFormed, reply.check.wellFormed
                                     ? L"Info answers a well-formed packed list"
                                     : Malformed(L"Info's reply", text.get(), reply.check));
  if (!reply.check.wellFormed) return;
  const int count = reply.items.Count();
  report(count == 7, L"Info has " + std::to_wstring(count) + (count == 1 ? L" item" : L" items") +
                         (count == 7 ? L"" : L", not 7"));
  const struct {
    int index;
    const wchar_t* what;
    const wchar_t* shape;
  } shapes[] = {{2, L"version", L"00.00.0000"},
                {5, L"number code", L"000000000"},
                {6, L"group code", L"000000-000000-000000-000000"}};
  for (const auto& shape : shapes) {
    // The wrong count has been reported already, so an item that is not there adds no second
    // failure: with 6 items, the group code at index 6 is passed over.
    if (shape.index >= count) continue;
    const std::wstring value = Text(reply.items.ItemView(shape.index));
    const bool fits = HasShape(value, shape.shape);
    report(fits, std::wstring(shape.what) + L" \"" + Visible(value, kQuotedLongest) + L"\"" +
                     (fits ? L" has the shape " : L" does not have the shape ") + shape.shape);
  }
  if (count > 2) CheckVersionResource(subject.path, Text(reply.items.ItemView(2)), report);
}

void CheckReply(const Subject& subject, Reporter& report) {
  if (subject.plugin.action == nullptr) {
    report(false, L"Action is missing");
    return;
  }
  // Twice, so that a plugin that keeps the request's pointer uses it again.
  std::wstring problem = TimedAction(subject.plugin, {L"a request", Request(L"plughost check")});
  // The second request is sent only after a good first reply, so the step's single line names the
  // first problem met.
  if (problem.empty()) {
    problem = TimedAction(subject.plugin, {L"a second request", Request(L"plughost check 2")});
  }
  report(problem.empty(), problem.empty() ? L"Action answers a well-formed packed list" : problem);
}

// Makes all four calls before judging them, so a nonzero result from Window or OnLoad does not
// keep OnUnload from being called. Nonzero results are reported ahead of a problem with Action's
// reply, which then goes unnamed.
void CheckHostOrder(const Subject& subject, Reporter& report) {
  const Exports& plugin = subject.plugin;
  if (!plugin.Complete()) {
    report(false, L"the host's order needs all five exports; " + FromUtf8(plugin.Missing()) +
                      L" is missing");
    return;
  }
  const int window = plugin.Window(0x1234);
  const int loaded = plugin.OnLoad();
  const std::wstring problem = TimedAction(plugin, {L"a request", Request(L"in order")});
  const int unloaded = plugin.OnUnload();
  std::wstring what = L"Window, OnLoad, Action, OnUnload in a host's order";
  if (window != 0 || loaded != 0 || unloaded != 0) {
    report(false, what + L": Window, OnLoad and OnUnload return " + std::to_wstring(window) +
                      L", " + std::to_wstring(loaded) + L" and " + std::to_wstring(unloaded) +
                      L", not 0");
  } else {
    report(problem.empty(), problem.empty() ? what : what + L": " + problem);
  }
}

// Orders a host should survive, then orders made from the seed.
void CheckCallOrders(const Subject& subject, Reporter& report) {
  const Exports& plugin = subject.plugin;
  // The host order step, of the same level, reports the missing export, so this one stays silent.
  if (!plugin.Complete()) return;
  // The values index kNames and are drawn with Below(5), so a new call needs a name there, a case
  // in the switch and a larger bound.
  enum Call { kWindow, kOnLoad, kAction, kOnUnload, kInfo };
  std::vector<std::vector<Call>> orders = {
      {kAction, kWindow, kOnLoad, kAction, kOnUnload},    // Action before OnLoad
      {kWindow, kOnLoad, kAction, kOnUnload, kOnUnload},  // OnUnload twice
      {kWindow, kOnLoad, kOnUnload, kWindow, kAction},    // Window after OnUnload
  };
  // This one generator draws the orders first, then the window values and requests while the calls
  // are made. Another draw anywhere changes all that follow it for the same seed.
  SeededRandom random(subject.seed);
  for (int order = 0; order < 3; ++order) {
    std::vector<Call> calls;
    for (int call = 0; call < 10; ++call) calls.push_back(static_cast<Call>(random.Below(5)));
    orders.push_back(calls);
  }
  const std::vector<NamedRequest> requests = EdgeRequests();
  for (const std::vector<Call>& calls : orders) {
    std::wstring named;
    std::wstring problem;
    for (const Call call : calls) {
      static const wchar_t* const kNames[] = {L"Window", L"OnLoad", L"Action", L"OnUnload",
                                              L"Info"};
      named += (named.empty() ? L"" : L", ") + std::wstring(kNames[call]);
      int result = 0;
      switch (call) {
        case kWindow:
          // Setting the lowest bit keeps the value from ever being 0.
          result = plugin.Window(random.Next() | 1);
          break;
        case kOnLoad:
          result = plugin.OnLoad();
          break;
        case kOnUnload:
          result = plugin.OnUnload();
          break;
        case kInfo:
          if (!ReadReply(plugin.Info().get()).check.wellFormed && problem.empty()) {
            problem = L"Info's reply is not a well-formed packed list";
          }
          break;
        case kAction: {
          // Picks among the first four edge requests, so EdgeRequests must give at least four.
          const std::wstring found = TimedAction(plugin, requests[random.Below(4)]);
          // Only an order's first problem is kept, but its remaining calls are still made.
          // TimedAction therefore runs before the test, not inside it.
          if (problem.empty()) problem = found;
          break;
        }
      }
      // Info and Action leave `result` at 0, so this judges only the three calls that return a
      // status.
      if (result != 0 && problem.empty()) {
        problem = std::wstring(kNames[call]) + L" returned " + std::to_wstring(result) + L", not 0";
      }
    }
    report(problem.empty(), L"calls in the order " + named +
                                (problem.empty() ? L"" : L": " + problem + SeedNote(subject.seed)));
  }
}

void CheckRequests(const Exports& plugin, Reporter& report,
                   const std::vector<NamedRequest>& requests, const std::wstring& note) {
  // The reply step reports a missing Action; the steps that come through here need not repeat it.
  if (plugin.action == nullptr) return;
  for (const NamedRequest& request : requests) {
    const std::wstring problem = TimedAction(plugin, request);
    // The note, which carries the seed for seeded requests, is added to failures only.
    report(problem.empty(), problem.empty()
                                ? L"Action answers " + request.what + L" with a well-formed list"
                                : problem + note);
  }
}

void CheckOwnRequests(const Subject& subject, Reporter& report) {
  if (subject.requests.empty()) return;
  std::vector<NamedRequest> requests;
  if (!OwnRequests(subject.requests, &requests)) {
    report(false, L"the plugin's requests in " + subject.requests + L" cannot be read");
    return;
  }
  // A folder without request files is a failed check, not a skipped one: Check runs this step only
  // when a folder was given.
  report(!requests.empty(), requests.empty()
                                ? L"no *.request file in " + subject.requests
                                : std::to_wstring(requests.size()) +
                                      L" request(s) of the plugin's own, from " + subject.requests);
  // Each twice over, so a leak or a kept pointer on one of the plugin's own
  // paths shows as well.
  for (int round = 0; round < 2; ++round) CheckRequests(subject.plugin, report, requests, L"");
}

void CheckSameDescription(const Exports& plugin, Reporter& report) {
  if (plugin.info == nullptr) return;
  const std::wstring first = HostText(plugin.Info().get());
  int differing = 0;
  // Each comparison adds 0 or 1, so the line can say how many of the 100 replies differed from the
  // first.
  for (int call = 0; call < 100; ++call) differing += HostText(plugin.Info().get()) != first;
  report(differing == 0, differing == 0 ? L"Info answers alike on 100 calls"
                                        : L"Info answered differently on " +
                                              std::to_wstring(differing) + L" of 100 calls");
}

// The requests the threads race with: one item, several, long, and hostile.
std::vector<NamedRequest> RaceRequests(std::uint32_t seed) {
  std::vector<NamedRequest> requests;
  for (int index = 0; index < 4; ++index) {
    requests.push_back(
        {L"a one-item request", Request(L"thread request " + std::to_wstring(index))});
  }
  for (int index = 0; index < 4; ++index) {
    std::vector<std::wstring> items;
    // Runs up to and including index + 2, which gives requests of 3, 4, 5 and 6 items.
    for (int item = 0; item <= index + 2; ++item) {
      items.push_back(L"item " + std::to_wstring(item) + L" of request " + std::to_wstring(index));
    }
    requests.push_back(
        {L"a request of " + std::to_wstring(items.size()) + L" items", Packed(items)});
  }
  requests.push_back({L"a request of one 8 KiB item", Request(std::wstring(8192, L'L'))});
  requests.push_back({L"a request of eight 1 KiB items",
                      Packed(std::vector<std::wstring>(8, std::wstring(1024, L'k')))});
  // The same seed gives the same start of the sequence, so these are the first four of the 24 that
  // the hostile requests step has already sent one at a time.
  for (NamedRequest& hostile : SeededHostileRequests(seed, 4)) requests.push_back(hostile);
  return requests;
}

void CheckThreads(const Subject& subject, Reporter& report) {
  const Exports& plugin = subject.plugin;
  if (plugin.action == nullptr || plugin.info == nullptr) return;
  const std::vector<NamedRequest> requests = RaceRequests(subject.seed);
  std::vector<std::wstring> answers;
  for (const NamedRequest& request : requests) {
    // The replies one thread gets are the measure for the race. A plugin whose reply to the same
    // request varies by itself, say with a counter in it, therefore fails here without any clash
    // between threads.
    answers.push_back(
        HostText(plugin.Action(request.text.c_str(), L"Action with " + request.what).get()));
  }
  const std::wstring description = HostText(plugin.Info().get());
  std::atomic<int> wrongInfo{0};
  std::atomic<int> wrongAction{0};
  std::atomic<int> calls{0};
  std::atomic<int> waiting{kRaceThreads};
  std::mutex firstLock;
  std::wstring firstWrong;
  // Announced once for the whole race, as a run of calls; the calls the threads make pass an empty
  // name.
  Calling(L"Action and Info from " + std::to_wstring(kRaceThreads) + L" threads at once", false);
  std::vector<std::thread> threads;
  for (int thread = 0; thread < kRaceThreads; ++thread) {
    // The thread's number is captured by value, since the loop changes it while threads start. The
    // rest is shared: requests, answers and description are only read, the counters are atomic,
    // and firstWrong has its lock.
    threads.emplace_back([&, thread] {
      CallFromThisThread();
      SeededRandom random(subject.seed + static_cast<std::uint32_t>(thread));
      // Every thread starts at once, so that the calls overlap.
      --waiting;
      while (waiting > 0) std::this_thread::yield();
      for (int round = 0; round < kRaceRounds; ++round) {
        for (std::size_t call = 0; call < requests.size(); ++call) {
          const std::size_t index = random.Below(static_cast<std::uint32_t>(requests.size()));
          const HostString reply = plugin.Action(requests[index].text.c_str(), L"");
          ++calls;
          if (HostText(reply.get()) != answers[index]) {
            // The increment gives the count before it, so just one thread sees 0 and writes
            // firstWrong, which is read only after the joins.
            if (wrongAction++ == 0) {
              std::lock_guard<std::mutex> hold(firstLock);
              firstWrong = requests[index].what;
            }
          }
        }
        if (HostText(plugin.Info().get()) != description) ++wrongInfo;
      }
    });
  }
  // The threads refer to this function's locals, so they must all have ended before the counts are
  // read and before the function returns.
  for (std::thread& thread : threads) thread.join();
  const std::wstring total = std::to_wstring(calls.load());
  report(wrongAction == 0,
         L"Action from " + std::to_wstring(kRaceThreads) + L" threads at once: " +
             (wrongAction == 0 ? L"all " + total + L" replies as the same request got alone"
                               : std::to_wstring(wrongAction.load()) + L" of " + total +
                                     L" replies unlike the same request's alone (first: " +
                                     firstWrong + L")" + SeedNote(subject.seed)));
  const std::wstring infoCalls = std::to_wstring(kRaceThreads * kRaceRounds);
  report(wrongInfo == 0, L"Info from " + std::to_wstring(kRaceThreads) + L" threads at once: " +
                             (wrongInfo == 0 ? L"every reply alike"
                                             : std::to_wstring(wrongInfo.load()) + L" of " +
                                                   infoCalls + L" replies unlike one thread's"));
}

// Private bytes and handles over `calls` rounds of Action and Info, from
// `threads` threads.
struct Growth {
  double bytes = 0;
  double handles = 0;
};
// Measures from before the threads start until they are joined, so the handles of the test's own
// threads are closed again by the second reading. The replies are dropped at once and do not count
// as growth.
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
  // Both readings are made signed first, because memory can shrink between them; an unsigned
  // difference would turn that into an enormous growth.
  growth.bytes = static_cast<double>(static_cast<long long>(packplug::PrivateBytes()) -
                                     static_cast<long long>(bytesBefore));
  growth.handles =
      static_cast<double>(static_cast<long long>(packplug::HandleCount()) - handlesBefore);
  return growth;
}

// A leak grows with the calls: it shows in both of two phases, N calls and
// then 2N, at a steady rate; a cache filled once shows in one.
void CheckLeaks(const Exports& plugin, Reporter& report) {
  if (plugin.action == nullptr || plugin.info == nullptr) return;
  for (const int threads : {1, 4}) {
    const std::wstring from =
        threads == 1 ? L"from one thread" : L"from " + std::to_wstring(threads) + L" threads";
    const std::wstring stage = L"Action and Info " + from + L", measured for leaks";
    Calling(stage + L" (warm-up)", false);
    // The growth of this round is thrown away, so that what the plugin sets up on its first calls,
    // or for its first several threads, does not weigh on the first phase.
    Grow(plugin, threads, 100);
    Calling(stage + L" (" + std::to_wstring(kLeakCalls) + L" calls)", false);
    const Growth first = Grow(plugin, threads, kLeakCalls);
    Calling(stage + L" (" + std::to_wstring(2 * kLeakCalls) + L" calls)", false);
    const Growth second = Grow(plugin, threads, 2 * kLeakCalls);
    // The smaller of the two rates must reach the limit. A cache of 100,000 bytes filled in the
    // first phase gives 200 and then 0 bytes a call, so 0 counts; a steady leak of 200 bytes a
    // call gives 200 in both and is past 128.
    const double bytes = std::min(first.bytes / kLeakCalls, second.bytes / (2 * kLeakCalls));
    const double handles = std::min(first.handles / kLeakCalls, second.handles / (2 * kLeakCalls));
    // Negative rates, where memory or handles shrank, are shown as 0.
    wchar_t rate[160];
    swprintf(rate, 160, L"%.0f bytes and %.2f handles a call (over %d calls, then %d)",
             std::max(bytes, 0.0), std::max(handles, 0.0), kLeakCalls, 2 * kLeakCalls);
    const bool leaks = bytes >= kLeakBytesPerCall || handles >= kLeakHandlesPerCall;
    report(!leaks, L"Action and Info " + from + (leaks ? L" leak " : L": growth ") + rate);
  }
}

// One load-unload cycle with a host's calls between; false when it cannot load.
bool Cycle(const std::wstring& path) {
  // The module is released when `loaded` goes out of scope, on the early returns too. That is the
  // cycle's unload, and it comes after OnUnload because `loaded` lives to the end of the function.
  const LoadedPlugin loaded = LoadPlugin(path);
  if (loaded.failure != kOk) return false;
  WatchSlotContent(loaded.module.get());
  const Exports plugin(loaded.module.get());
  if (!plugin.Complete()) return false;
  plugin.Window(0x1234);
  plugin.OnLoad();
  for (int call = 0; call < 10; ++call) {
    plugin.Action(Request(L"cycle " + std::to_wstring(call)).c_str(), L"Action");
    plugin.Info();
  }
  plugin.OnUnload();
  return true;
}

void CheckLoadAndUnload(const std::wstring& path, Reporter& report) {
  // Three cycles before the first reading keep what is set up once out of the growth. They also
  // find a plugin that cannot be cycled at all, which ends the step before anything is measured.
  for (int warmUp = 0; warmUp < 3; ++warmUp) {
    if (!Cycle(path)) {
      report(false, L"100 load-unload cycles: the plugin cannot be loaded with all five exports");
      return;
    }
  }
  Calling(L"100 load-unload cycles", false);
  const DWORD handlesBefore = packplug::HandleCount();
  const std::size_t bytesBefore = packplug::PrivateBytes();
  for (int cycle = 0; cycle < 100; ++cycle) Cycle(path);
  // Both readings are taken before the first report, so the memory used for reporting is not
  // counted as the plugin's.
  const DWORD handlesAfter = packplug::HandleCount();
  const std::size_t bytesAfter = packplug::PrivateBytes();
  // Widened to a signed type so that fewer handles afterwards give a negative growth, which is
  // within the limit.
  const long long handleGrowth = static_cast<long long>(handlesAfter) - handlesBefore;
  const long long byteGrowth =
      static_cast<long long>(bytesAfter) - static_cast<long long>(bytesBefore);
  report(handleGrowth <= kHandleGrowth,
         L"100 load-unload cycles with 20 calls each: handles grew by " +
             std::to_wstring(handleGrowth) +
             (handleGrowth <= kHandleGrowth ? L"" : L", past the limit of 50"));
  report(byteGrowth <= static_cast<long long>(kPrivateGrowth),
         L"100 load-unload cycles: private bytes grew by " + std::to_wstring(byteGrowth / 1024) +
             L" KiB" +
             (byteGrowth <= static_cast<long long>(kPrivateGrowth)
                  ? L""
                  : L", past the limit of 16384 KiB"));
}

// A thread snapshot covers the whole system whatever process id is passed, so the loop picks out
// the threads of this process by their owner. Gives -1 when no snapshot can be taken.
int ThreadCount() {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  int count = 0;
  THREADENTRY32 entry{};
  // Thread32First fails unless the structure's size is set beforehand.
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    count += entry.th32OwnerProcessID == GetCurrentProcessId();
  }
  CloseHandle(snapshot);
  return count;
}

// The plugin loaded, called in a host's order and unloaded: nothing of it may
// go on running.
void CheckUnload(const std::wstring& path, Reporter& report) {
  // Counted before loading, so threads the worker already has are not held against the plugin.
  const int before = ThreadCount();
  {
    const LoadedPlugin loaded = LoadPlugin(path);
    // The load step has already reported a plugin that does not load, and the host order step
    // reports missing exports, so both returns here are silent.
    if (loaded.failure != kOk) return;
    WatchSlotContent(loaded.module.get());
    const Exports plugin(loaded.module.get());
    if (!plugin.Complete()) return;
    plugin.Window(0x1234);
    plugin.OnLoad();
    plugin.Action(Request(L"before unloading").c_str(), L"Action");
    plugin.OnUnload();
  }
  Calling(L"waiting after the plugin was unloaded", false);
  // A thread that has been told to stop may need a moment to end. The count is taken again every
  // 100 ms, for 2 s at most, and the wait ends as soon as it is back to where it was.
  int after = ThreadCount();
  for (int wait = 0; wait < 20 && after > before; ++wait) {
    Sleep(100);
    after = ThreadCount();
  }
  report(after <= before, after <= before
                              ? L"no thread of the plugin's runs after OnUnload and FreeLibrary"
                              : std::to_wstring(after - before) +
                                    L" thread(s) the plugin started still run after OnUnload and "
                                    L"FreeLibrary");
}

// The steps, each run in a worker of its own, with the level that adds them.
struct Step {
  // The step runs at this level and at every higher one.
  int level;
  // Serves as the step's word on the worker's command line and as its label in the findings, so it
  // must be unique. Check recognises the load step by this name, so renaming that one needs a
  // change there too.
  const wchar_t* name;
  bool loads;  // whether the step needs the plugin loaded first
  void (*run)(const Subject& subject, Reporter& report);
};
// Check goes through these from the top. The load step stands before every step that uses the
// loaded plugin, because its failure leaves the later ones not run.
const Step kSteps[] = {
    // The file first: it names a missing runtime DLL before loading fails.
    {1, L"image", false, [](const Subject& s, Reporter& r) { CheckImage(s.path, r); }},
    {1, L"load", true, [](const Subject&, Reporter& r) { r(true, L"the plugin loads"); }},
    {1, L"calling convention", true,
     [](const Subject& s, Reporter& r) { CheckCallingConvention(s.module, r); }},
    {1, L"description", true, &CheckDescription},
    {1, L"reply", true, &CheckReply},
    {2, L"host order", true, &CheckHostOrder},
    {2, L"call orders", true, &CheckCallOrders},
    {2, L"edge requests", true,
     [](const Subject& s, Reporter& r) { CheckRequests(s.plugin, r, EdgeRequests(), L""); }},
    {2, L"hostile requests", true,
     [](const Subject& s, Reporter& r) {
       // The fixed requests need no note, since they are the same in every run; failures of the 24
       // seeded ones carry the seed that makes them again.
       CheckRequests(s.plugin, r, HostileRequests(), L"");
       CheckRequests(s.plugin, r, SeededHostileRequests(s.seed, 24), SeedNote(s.seed));
     }},
    {2, L"own requests", true, &CheckOwnRequests},
    {2, L"same description", true,
     [](const Subject& s, Reporter& r) { CheckSameDescription(s.plugin, r); }},
    {2, L"unload", false, [](const Subject& s, Reporter& r) { CheckUnload(s.path, r); }},
    {3, L"threads", true, &CheckThreads},
    {3, L"leaks", true, [](const Subject& s, Reporter& r) { CheckLeaks(s.plugin, r); }},
    {3, L"load and unload", false,
     [](const Subject& s, Reporter& r) { CheckLoadAndUnload(s.path, r); }},
};

}  // namespace

// Runs one step in the current process and gives the worker's exit code. An unknown name gives
// kUsage. A plugin that does not load gives the code of that failure with no results reported,
// which is how Check tells it from a step whose checks failed.
int CheckStep(const std::wstring& step, const std::wstring& path, std::uint32_t seed,
              const std::wstring& requests) {
  const Step* found =
      std::find_if(std::begin(kSteps), std::end(kSteps),
                   [&step](const Step& candidate) { return step == candidate.name; });
  if (found == std::end(kSteps)) return kUsage;
  Reporter report;
  // Stays empty for a step that does not load the plugin. Declared before `plugin` and the
  // Subject, because they use its module.
  LoadedPlugin loaded;
  if (found->loads) {
    loaded = LoadPlugin(path);
    if (loaded.failure != kOk) {
      Error(L"plughost: " + loaded.problem + L"\n");
      return loaded.failure;
    }
    WatchSlotContent(loaded.module.get());
  }
  const Exports plugin(loaded.module.get());
  found->run({path, loaded.module.get(), plugin, seed, requests}, report);
  if (loaded.module) {
    // The plugin is unloaded here, not at the end of the function, so that a crash or hang in its
    // unloading has a name and happens before the exit code is settled.
    Calling(L"unloading the plugin after the step (FreeLibrary)", false);
    loaded.module.reset();
  }
  // Has to come after the unloading and before Failed is asked, so that what it reports about any
  // of the calls still counts in the exit code.
  ReportCallProblems(report);
  return report.Failed() ? kCheckFailed : kOk;
}

namespace {

// A line from a worker, whatever the plugin put in it, is one line of
// modest length.
constexpr std::size_t kLineLongest = 2000;

// Whole numbers are shown without a fraction: 20 gives "20" and 2.5 gives "2.5".
std::wstring Duration(double seconds) {
  wchar_t text[32];
  swprintf(text, 32, seconds == static_cast<int>(seconds) ? L"%.0f" : L"%.1f", seconds);
  return text;
}

// The steps of the level; the plugin's own requests only when it has some.
std::vector<const Step*> StepsOf(const CheckOptions& options) {
  std::vector<const Step*> steps;
  for (const Step& step : kSteps) {
    // The step is recognised by its function, so the table must point at CheckOwnRequests itself;
    // wrapped in a lambda, as some others are, it would run even without a folder.
    const bool ownRequests = step.run == &CheckOwnRequests;
    if (step.level <= options.level && (!ownRequests || !options.requests.empty())) {
      steps.push_back(&step);
    }
  }
  return steps;
}

RunRecord NewRecord(const std::wstring& shown, const CheckOptions& options) {
  RunRecord record;
  record.plugin = shown;
  record.level = options.level;
  record.seed = options.seed;
  return record;
}

std::wstring NotRun(const Step& step, const std::wstring& why) {
  return std::wstring(step.name) + L": not run: " + why;
}

}  // namespace

// Leaves result files for a run that never began: one failed finding for the command line, and
// each step of the level as not run. Without a wanted file, or when an old one cannot be removed,
// nothing is written. The caller's exit code comes back unchanged.
int CheckRefused(const std::wstring& shown, const CheckOptions& options, int exitCode,
                 const std::wstring& problem) {
  const ResultFiles files(options.json, options.junit);
  if (!files.Wanted() || !files.Clear()) return exitCode;
  RunRecord record = NewRecord(shown, options);
  record.exitCode = exitCode;
  record.problem = problem;
  record.findings.push_back({L"command line", Verdict::kFailed, problem});
  for (const Step* step : StepsOf(options)) {
    record.findings.push_back(
        {step->name, Verdict::kNotRun, NotRun(*step, L"the command line was refused")});
  }
  files.Write(record);
  return exitCode;
}

int Check(const std::wstring& path, const std::wstring& shown, const CheckOptions& options) {
  const ResultFiles files(options.json, options.junit);
  RunRecord record = NewRecord(shown, options);
  // Old result files are removed before the first step, so a run that is killed halfway does not
  // leave an earlier run's results to be taken for its own.
  if (!files.Clear()) {
    record.exitCode = kUsage;
    record.problem = L"an earlier result file cannot be removed";
    files.Write(record);
    return kUsage;
  }
  int passed = 0;
  int failed = 0;
  int warned = 0;
  int notRun = 0;
  // These three remember across all steps that one ended in that way; the exit code is chosen from
  // them after the loop.
  bool fault = false;
  bool hang = false;
  bool ended = false;
  // Results from the workers and failures found here both pass through this, which keeps the
  // counts, the printed lines and the recorded findings in agreement.
  auto add = [&](const std::wstring& step, Outcome outcome, const std::wstring& line) {
    const std::wstring text = Visible(line, kLineLongest);
    switch (outcome) {
      case Outcome::kOk:
        ++passed;
        Out(L"  ok    " + text + L"\n");
        record.findings.push_back({step, Verdict::kPassed, text});
        break;
      case Outcome::kWarn:
        ++warned;
        Out(L"  warn  " + text + L"\n");
        record.findings.push_back({step, Verdict::kWarned, text});
        break;
      case Outcome::kFail:
        ++failed;
        Out(L"  FAIL  " + text + L"\n");
        record.findings.push_back({step, Verdict::kFailed, text});
        break;
    }
  };
  // A skipped step is neither passed nor failed, but its count keeps the run from being reported
  // as clean.
  auto skip = [&](const Step& step, const std::wstring& why) {
    ++notRun;
    Out(L"  skip  " + NotRun(step, why) + L"\n");
    record.findings.push_back({step.name, Verdict::kNotRun, NotRun(step, why)});
  };
  const std::wstring seed = std::to_wstring(options.seed);
  const std::vector<const Step*> steps = StepsOf(options);
  const double runStarted = Seconds();
  std::wstring stopped;  // why the steps left are not run, once they are not
  for (std::size_t index = 0; index < steps.size(); ++index) {
    const Step& step = *steps[index];
    if (!stopped.empty()) {
      skip(step, stopped);
      continue;
    }
    // The steps share one allowance: with a run limit of 300 s and 290 s gone, the next worker
    // gets 10 s at most, even if the step limit is larger.
    const double runLeft = options.runTimeout - (Seconds() - runStarted);
    if (runLeft <= 0) {
      // Recorded once, under the name "run", since `stopped` sends the steps after this one to the
      // branch above.
      add(L"run", Outcome::kFail,
          L"the run did not finish within its limit of " + Duration(options.runTimeout) +
              L" s (--run-timeout)");
      hang = true;
      stopped = L"the run reached its limit of " + Duration(options.runTimeout) + L" s";
      skip(step, stopped);
      continue;
    }
    // Settles beforehand which limit to name if the worker overruns. With a step limit of 60 s and
    // 40 s left of the run, the worker gets 40 s and the message names --run-timeout.
    const bool stepLimited = options.stepTimeout <= runLeft;
    const bool loading = std::wstring(step.name) == L"load";
    const double limit = loading ? std::min(options.timeout, kLoadSeconds) : options.timeout;
    // The words follow the order of CheckStep's parameters. The requests' folder comes last, so it
    // can be left out when there is none.
    std::vector<std::wstring> words{L"check-step", step.name, path, seed};
    if (!options.requests.empty()) words.push_back(options.requests);
    const WorkerResult result =
        RunWorker(words, limit, shown, false, std::min(options.stepTimeout, runLeft));
    // True when the load step's worker ended by itself with a code of its own and reported no
    // check at all. A crash or a failed check during loading goes on to the ordinary handling
    // below instead.
    if (loading && result.ended.empty() && result.exitCode >= kFileMissing &&
        result.exitCode != kCheckFailed && result.results.empty()) {
      // The plugin cannot be checked at all; the worker said why.
      Error(result.output);
      record.exitCode = result.exitCode;
      record.problem = result.output;
      record.findings.push_back({step.name, Verdict::kFailed, result.output});
      // Steps already run, such as image, keep their findings, and the rest are recorded as not
      // run. The function returns from here, so no summary line is printed.
      for (std::size_t rest = index + 1; rest < steps.size(); ++rest) {
        record.findings.push_back({steps[rest]->name, Verdict::kNotRun,
                                   NotRun(*steps[rest], L"the plugin cannot be loaded")});
      }
      return files.Write(record) ? result.exitCode : kUsage;
    }
    int stepFailures = 0;
    // What a worker reported before it crashed or overran still counts; how it ended is added
    // after these lines.
    for (const CheckLine& line : result.results) {
      stepFailures += line.outcome == Outcome::kFail;
      add(step.name, line.outcome, line.text);
    }
    // A step gets at most one of these three endings, and an overrun is looked at first. After an
    // overrun no further step runs. After an early end the next steps still do, each in a new
    // worker, unless it was the load step that ended.
    if (result.overran) {
      add(step.name, Outcome::kFail,
          std::wstring(step.name) + L": " +
              (stepLimited ? L"the step did not finish within its limit of " +
                                 Duration(options.stepTimeout) + L" s (--step-timeout)"
                           : L"the run reached its limit of " + Duration(options.runTimeout) +
                                 L" s (--run-timeout) during the step") +
              L"; ended during " + result.calling);
      hang = true;
      stopped = stepLimited
                    ? L"the run stops after a step went past its limit"
                    : L"the run reached its limit of " + Duration(options.runTimeout) + L" s";
    } else if (!result.ended.empty()) {
      add(step.name, Outcome::kFail, std::wstring(step.name) + L": " + result.ended);
      fault = fault || result.exitCode == kFault;
      hang = hang || result.exitCode == kHang;
      ended = ended || result.exitCode == kEnded;
    } else if (result.exitCode != (stepFailures > 0 ? kCheckFailed : kOk)) {
      // A worker's status must agree with what it reported.
      add(step.name, Outcome::kFail,
          std::wstring(step.name) + L": the step ended with status " +
              std::to_wstring(result.exitCode) + L" after " + std::to_wstring(stepFailures) +
              L" failed check(s)" + (result.output.empty() ? L"" : L": " + result.output));
      // With failed checks the run fails in any case. With none, the unexpected status is the only
      // sign that something went wrong, so it counts as an early end.
      ended = ended || stepFailures == 0;
    }
    // Nothing else can be checked.
    if (loading && stopped.empty() && (stepFailures > 0 || !result.ended.empty())) {
      // Set only when no limit has stopped the run already, so the first reason is the one the
      // skipped steps show.
      stopped = L"the plugin did not load";
    }
  }
  // Warnings leave a run clean; a step that was not run does not, since nothing is known about it.
  const bool clean = failed == 0 && notRun == 0;
  Out(std::to_wstring(passed) + L" passed, " + std::to_wstring(failed) + L" failed" +
      (warned > 0 ? L", " + std::to_wstring(warned) + L" warnings" : L"") +
      (notRun > 0 ? L", " + std::to_wstring(notRun) + L" not run" : L"") + L": " + shown +
      (clean ? L" meets" : L" does not meet") + L" what a host relies on (level " +
      std::to_wstring(options.level) + L", seed " + seed + L")\n");
  // One code stands for the whole run, the first that applies in this order: a fault in one step
  // outranks a hang in another, and both outrank failed checks. If the result files cannot be
  // written, even a clean run gives kUsage.
  record.exitCode = fault ? kFault : hang ? kHang : ended ? kEnded : clean ? kOk : kCheckFailed;
  return files.Write(record) ? record.exitCode : kUsage;
}

namespace {

struct Latencies {
  double callsPerSecond = 0;
  double median = 0;
  double p99 = 0;
};

// Calls `call` from `threads` threads for about `seconds`.
Latencies Measure(int threads, double seconds, const std::function<void()>& call) {
  // One list for each thread, all made before the first thread starts, so the threads need no lock
  // and their references stay valid.
  std::vector<std::vector<double>> perThread(static_cast<std::size_t>(threads));
  std::vector<std::thread> workers;
  const double start = Seconds();
  for (int thread = 0; thread < threads; ++thread) {
    workers.emplace_back([&, thread] {
      std::vector<double>& times = perThread[static_cast<std::size_t>(thread)];
      // The time is looked at only between calls, so a call under way at the end is finished and
      // counted. The elapsed time is taken after the joins for that reason, and may exceed
      // `seconds`.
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
  // With no call made, as when `seconds` is 0, the figures stay 0 and the empty list is not
  // indexed.
  if (all.empty()) return result;
  std::sort(all.begin(), all.end());
  result.callsPerSecond = static_cast<double>(all.size()) / elapsed;
  // With 200 calls sorted by time, the median is all[100] and the 99th percentile all[198]; with a
  // single call both are all[0].
  result.median = all[all.size() / 2];
  result.p99 = all[std::min(all.size() - 1, all.size() * 99 / 100)];
  return result;
}

std::wstring Micro(double seconds) {
  wchar_t text[32];
  swprintf(text, 32, L"%.1f us", seconds * 1e6);
  return text;
}

}  // namespace

// Loads the plugin in the process that calls this, with no worker and no time limit around the
// calls. A missing export ends it before any row is printed, even one that the two measured calls
// do not use.
int Bench(const std::wstring& path, const std::wstring& shown, const std::wstring& request,
          double seconds) {
  const LoadedPlugin loaded = LoadPlugin(path);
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
  } calls[] = {{L"Info",
                [&] {
                  // The slot starts as null and is freed after each call, so a long run does not
                  // pile up replies. SysFreeString accepts null, for a plugin that sets nothing.
                  // The freeing is part of the time measured.
                  BSTR slot = nullptr;
                  plugin.info(&slot);
                  SysFreeString(slot);
                }},
               {L"Action", [&] {
                  BSTR slot = nullptr;
                  plugin.action(0, 0, request.c_str(), &slot);
                  SysFreeString(slot);
                }}};
  for (const auto& call : calls) {
    // The same call from one thread and then from four: if calls per second do not rise with the
    // threads, the calls are waiting for one another or for processors.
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
