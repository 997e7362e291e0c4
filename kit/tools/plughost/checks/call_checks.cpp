#include "tools/plughost/checks/call_checks.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <iterator>
#include <memory>
#include <vector>

#include "text/printable.h"
#include "tools/host/plugin_exports.h"
#include "tools/plughost/call/call_hooks.h"
#include "tools/plughost/checks/check_requests.h"
#include "tools/plughost/checks/image_checks.h"
#include "tools/plughost/checks/seeded_random.h"
#include "tools/plughost/reports/unicode_text.h"
#include "tools/plughost/run/step_table.h"
#include "tools/plughost/run/timing.h"

namespace plughost {
namespace {

// Limits a well-behaved plugin stays far inside (run/step_table.h).
using limits::kCallCpuSeconds;
using limits::kCallsInARow;
using limits::kCallWallSeconds;
using limits::kLongRunCalls;
// Plugin text quoted in a line: enough to see what it is.
constexpr std::size_t kQuotedLongest = 200;

// Whether every character of the text matches the shape, where '0' stands
// for any digit and anything else for itself.
bool HasShape(const std::wstring& text, const std::wstring& shape) {
  if (text.size() != shape.size()) return false;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const bool digit = text[at] >= L'0' && text[at] <= L'9';
    if (shape[at] == L'0' ? !digit : text[at] != shape[at]) return false;
  }
  return true;
}

// The calling thread's processor time so far, kernel and user.
double ThreadCpuSeconds() {
  FILETIME created{};
  FILETIME exited{};
  FILETIME kernel{};
  FILETIME user{};
  if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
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
  const double cpu = ThreadCpuSeconds() - cpuStart;
  const CheckedReply read = ReadReply(reply.get());
  if (!read.check.wellFormed) {
    return Malformed(L"the reply to " + request.what, reply.get(), read.check);
  }
  if (cpu > kCallCpuSeconds || took > kCallWallSeconds) {
    const bool cpuBound = cpu > kCallCpuSeconds;
    wchar_t times[160];
    swprintf(times, 160,
             L" took %.1f s of wall time, %.1f s of CPU, past the limit of %.0f s of %ls", took,
             cpu, cpuBound ? kCallCpuSeconds : kCallWallSeconds, cpuBound ? L"CPU" : L"wall time");
    EndPastLimit(L"the reply to " + request.what + times);
  }
  return L"";
}

void CheckRequests(const Exports& plugin, Reporter& report,
                   const std::vector<NamedRequest>& requests, const std::wstring& note) {
  if (plugin.action == nullptr) return;
  for (const NamedRequest& request : requests) {
    const std::wstring problem = TimedAction(plugin, request);
    report(problem.empty(), problem.empty()
                                ? L"Action answers " + request.what + L" with a well-formed list"
                                : problem + note);
  }
}

}  // namespace

void CheckDescription(const Subject& subject, Reporter& report) {
  const Exports& plugin = subject.plugin;
  if (plugin.info == nullptr) {
    report(false, L"Info is missing");
    return;
  }
  const HostString text = plugin.Info();
  const CheckedReply reply = ReadReply(text.get());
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
    if (shape.index >= count) continue;
    const std::wstring value = Text(reply.items.ItemView(shape.index));
    const bool fits = HasShape(value, shape.shape);
    report(fits, std::wstring(shape.what) + L" \"" + packplug::Printable(value, kQuotedLongest) +
                     L"\"" + (fits ? L" has the shape " : L" does not have the shape ") +
                     shape.shape);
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
  if (problem.empty()) {
    problem = TimedAction(subject.plugin, {L"a second request", Request(L"plughost check 2")});
  }
  report(problem.empty(), problem.empty() ? L"Action answers a well-formed packed list" : problem);
}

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
  if (!plugin.Complete()) return;
  namespace exported = packplug::exported;
  using Call = exported::Index;
  // What each number the seed draws stands for.
  constexpr Call kDrawn[] = {exported::Window, exported::OnLoad, exported::Action,
                             exported::OnUnload, exported::Info};
  std::vector<std::vector<Call>> orders = {
      {exported::Action, exported::Window, exported::OnLoad, exported::Action,
       exported::OnUnload},  // Action before OnLoad
      {exported::Window, exported::OnLoad, exported::Action, exported::OnUnload,
       exported::OnUnload},  // OnUnload twice
      {exported::Window, exported::OnLoad, exported::OnUnload, exported::Window,
       exported::Action},  // Window after OnUnload
  };
  SeededRandom random(subject.seed);
  for (int order = 0; order < 3; ++order) {
    std::vector<Call> calls;
    for (int call = 0; call < 10; ++call) {
      calls.push_back(kDrawn[random.Below(static_cast<std::uint32_t>(std::size(kDrawn)))]);
    }
    orders.push_back(calls);
  }
  const std::vector<NamedRequest> requests = packplug::EdgeRequests();
  for (const std::vector<Call>& calls : orders) {
    std::wstring named;
    std::wstring problem;
    for (const Call call : calls) {
      const std::wstring name = FromUtf8(packplug::kExports[call].name);
      named += (named.empty() ? L"" : L", ") + name;
      int result = 0;
      switch (call) {
        case exported::Window:
          result = plugin.Window(random.Next() | 1);
          break;
        case exported::OnLoad:
          result = plugin.OnLoad();
          break;
        case exported::OnUnload:
          result = plugin.OnUnload();
          break;
        case exported::Info:
          if (!ReadReply(plugin.Info().get()).check.wellFormed && problem.empty()) {
            problem = L"Info's reply is not a well-formed packed list";
          }
          break;
        case exported::Action: {
          const std::wstring found = TimedAction(plugin, requests[random.Below(4)]);
          if (problem.empty()) problem = found;
          break;
        }
        case exported::Count:
          break;
      }
      if (result != 0 && problem.empty()) {
        problem = name + L" returned " + std::to_wstring(result) + L", not 0";
      }
    }
    report(problem.empty(), L"calls in the order " + named +
                                (problem.empty() ? L"" : L": " + problem + SeedNote(subject.seed)));
  }
}

void CheckEdgeRequests(const Subject& subject, Reporter& report) {
  CheckRequests(subject.plugin, report, packplug::EdgeRequests(), L"");
}

void CheckHostileRequests(const Subject& subject, Reporter& report) {
  CheckRequests(subject.plugin, report, packplug::HostileRequests(), L"");
  CheckRequests(subject.plugin, report, SeededHostileRequests(subject.seed, 24),
                SeedNote(subject.seed));
}

void CheckOwnRequests(const Subject& subject, Reporter& report) {
  if (subject.requests.empty()) return;
  std::vector<NamedRequest> requests;
  if (!packplug::ReadRequestFolder(subject.requests, &requests)) {
    report(false, L"the plugin's requests in " + subject.requests + L" cannot be read");
    return;
  }
  report(!requests.empty(), requests.empty()
                                ? L"no *.request file in " + subject.requests
                                : std::to_wstring(requests.size()) +
                                      L" request(s) of the plugin's own, from " + subject.requests);
  // Each twice over, so a leak or a kept pointer on one of the plugin's own
  // paths shows as well.
  for (int round = 0; round < 2; ++round) CheckRequests(subject.plugin, report, requests, L"");
}

namespace {

// A request of `count` items, of lengths from `shortest` to `longest`
// spread by the seed.
NamedRequest Sized(SeededRandom& random, std::size_t count, std::uint32_t shortest,
                   std::uint32_t longest) {
  std::vector<std::wstring> items;
  items.reserve(count);
  for (std::size_t item = 0; item < count; ++item) {
    const std::uint32_t length = shortest + random.Below(longest - shortest + 1);
    items.push_back(std::wstring(length, static_cast<wchar_t>(L'a' + item % 26)));
  }
  std::wstring what = L"a request of " + std::to_wstring(count) +
                      (count == 1 ? L" item" : L" items") + L" of " + std::to_wstring(shortest);
  if (longest != shortest) what += L" to " + std::to_wstring(longest);
  what += longest == 1 ? L" character" : L" characters";
  return {what, Packed(items)};
}

// The shapes a host sends: item counts from none to tens of thousands,
// items from one character to megabytes.
std::vector<NamedRequest> SizedRequests(std::uint32_t seed) {
  SeededRandom random(seed);
  std::vector<NamedRequest> requests;
  for (const std::size_t count :
       {1u, 2u, 3u, 7u, 10u, 31u, 100u, 255u, 256u, 301u, 1000u, 4096u, 20000u, 50000u}) {
    requests.push_back(Sized(random, count, 1, count > 1000 ? 12 : 40));
  }
  for (const std::uint32_t length : {255u, 256u, 4096u, 65536u, 1u << 20, 4u << 20}) {
    requests.push_back(Sized(random, 1, length, length));
  }
  requests.push_back(Sized(random, 16, 60000, 70000));
  requests.push_back(Sized(random, 2000, 0, 300));
  return requests;
}

}  // namespace

void CheckRequestSizes(const Subject& subject, Reporter& report) {
  const std::vector<NamedRequest> requests = SizedRequests(subject.seed);
  CheckRequests(subject.plugin, report, requests, SeedNote(subject.seed));
  if (subject.plugin.action == nullptr) return;
  // Then calls in a row, as a session makes them: the ownership of every
  // reply is checked (around each call), not only of the first few.
  std::vector<NamedRequest> small;
  for (const NamedRequest& request : requests) {
    if (request.text.size() < 4096) small.push_back(request);
  }
  std::wstring problem;
  int call = 0;
  for (; call < kCallsInARow && problem.empty(); ++call) {
    problem = TimedAction(subject.plugin, small[static_cast<std::size_t>(call) % small.size()]);
  }
  report(problem.empty(), problem.empty()
                              ? L"Action answers " + std::to_wstring(kCallsInARow) +
                                    L" calls in a row with well-formed lists"
                              : L"call " + std::to_wstring(call) + L" in a row: " + problem);
}

void CheckLongRun(const Subject& subject, Reporter& report) {
  const Exports& plugin = subject.plugin;
  if (plugin.action == nullptr || plugin.info == nullptr) return;
  // Shapes that are cheap enough to repeat: everything below 100 KiB.
  std::vector<NamedRequest> requests = packplug::EdgeRequests();
  for (NamedRequest& request : packplug::HostileRequests()) requests.push_back(request);
  for (NamedRequest& request : SeededHostileRequests(subject.seed, 24)) requests.push_back(request);
  for (NamedRequest& request : SizedRequests(subject.seed)) requests.push_back(request);
  if (!subject.requests.empty()) packplug::ReadRequestFolder(subject.requests, &requests);
  requests.erase(std::remove_if(requests.begin(), requests.end(),
                                [](const NamedRequest& request) {
                                  return request.text.size() > (100u << 10);
                                }),
                 requests.end());
  std::vector<std::wstring> answers;
  for (const NamedRequest& request : requests) {
    const std::wstring problem = TimedAction(plugin, request);
    if (!problem.empty()) {
      report(false, problem);
      return;
    }
    answers.push_back(HostText(
        plugin.Action(request.null ? nullptr : request.text.c_str(), L"Action with " + request.what)
            .get()));
  }
  const std::wstring description = HostText(plugin.Info().get());
  SeededRandom random(subject.seed ^ 0x5EEDu);
  const std::wstring total = std::to_wstring(kLongRunCalls);
  Calling(L"a long run of " + total + L" calls of Action and Info", false);
  int wrong = 0;
  std::wstring firstWrong;
  const double start = Seconds();
  for (int call = 0; call < kLongRunCalls; ++call) {
    if (call % 10 == 9) {
      if (HostText(plugin.UnwatchedInfo().get()) != description && wrong++ == 0)
        firstWrong = L"Info";
      continue;
    }
    const std::size_t index = random.Below(static_cast<std::uint32_t>(requests.size()));
    const NamedRequest& request = requests[index];
    const HostString reply = plugin.UnwatchedAction(request.null ? nullptr : request.text.c_str());
    if (HostText(reply.get()) != answers[index] && wrong++ == 0) {
      firstWrong = L"Action with " + request.what;
    }
  }
  wchar_t took[64];
  swprintf(took, 64, L" (%.1f s)", Seconds() - start);
  report(wrong == 0, wrong == 0
                         ? L"a long run of " + total + L" calls over " +
                               std::to_wstring(requests.size()) +
                               L" shapes of request, each reply as the first" + took
                         : std::to_wstring(wrong) + L" of " + total +
                               L" calls in a long run answered otherwise than at first (first: " +
                               firstWrong + L")" + SeedNote(subject.seed));
}

void CheckSameDescription(const Subject& subject, Reporter& report) {
  const Exports& plugin = subject.plugin;
  if (plugin.info == nullptr) return;
  const std::wstring first = HostText(plugin.Info().get());
  int differing = 0;
  for (int call = 0; call < 100; ++call) differing += HostText(plugin.Info().get()) != first;
  report(differing == 0, differing == 0 ? L"Info answers alike on 100 calls"
                                        : L"Info answered differently on " +
                                              std::to_wstring(differing) + L" of 100 calls");
}

}  // namespace plughost
