/*
 * Checks that a plugin answers the same when eight threads call it at once as when one does.
 * CheckThreads first collects, on its own thread, the reply to each request and Info's text, then
 * lets the threads compare their replies with those. The threads share only read-only
 * expectations, atomic counters and one string under a lock, and all are joined before the results
 * are reported.
 */
#include "tools/plughost/thread_checks.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/plughost/check_requests.h"
#include "tools/plughost/seeded_random.h"
#include "tools/plughost/worker_child.h"

namespace plughost {
namespace {

constexpr int kRaceThreads = 8;
constexpr int kRaceRounds = 40;  // through every shape of request, on each thread

// The requests the threads race with: one item, several, long, and hostile.
std::vector<NamedRequest> RaceRequests(std::uint32_t seed) {
  std::vector<NamedRequest> requests;
  for (int index = 0; index < 4; ++index) {
    requests.push_back(
        {L"a one-item request", Request(L"thread request " + std::to_wstring(index))});
  }
  for (int index = 0; index < 4; ++index) {
    std::vector<std::wstring> items;
    // The bound is inclusive, so index 0 to 3 gives requests of 3, 4, 5 and 6 items.
    for (int item = 0; item <= index + 2; ++item) {
      items.push_back(L"item " + std::to_wstring(item) + L" of request " + std::to_wstring(index));
    }
    requests.push_back(
        {L"a request of " + std::to_wstring(items.size()) + L" items", Packed(items)});
  }
  requests.push_back({L"a request of one 8 KiB item", Request(std::wstring(8192, L'L'))});
  requests.push_back({L"a request of eight 1 KiB items",
                      Packed(std::vector<std::wstring>(8, std::wstring(1024, L'k')))});
  for (NamedRequest& hostile : SeededHostileRequests(seed, 4)) requests.push_back(hostile);
  return requests;
}

}  // namespace

void CheckThreads(const Subject& subject, Reporter& report) {
  const Exports& plugin = subject.plugin;
  // Without both exports there is nothing to race, and no line is reported.
  if (plugin.action == nullptr || plugin.info == nullptr) return;
  const std::vector<NamedRequest> requests = RaceRequests(subject.seed);
  // Runs parallel to `requests`: answers[i] is the reply to requests[i], so neither may be
  // reordered later.
  std::vector<std::wstring> answers;
  for (const NamedRequest& request : requests) {
    answers.push_back(
        HostText(plugin.Action(request.text.c_str(), L"Action with " + request.what).get()));
  }
  const std::wstring description = HostText(plugin.Info().get());
  std::atomic<int> wrongInfo{0};
  std::atomic<int> wrongAction{0};
  std::atomic<int> calls{0};
  // A starting gate: each thread takes one off and spins until it reaches 0. It must equal the
  // number of threads started, or they would spin forever.
  std::atomic<int> waiting{kRaceThreads};
  std::mutex firstLock;
  std::wstring firstWrong;
  Calling(L"Action and Info from " + std::to_wstring(kRaceThreads) + L" threads at once", false);
  std::vector<std::thread> threads;
  for (int thread = 0; thread < kRaceThreads; ++thread) {
    // `thread` is captured by value because the loop goes on changing it; the rest is by
    // reference, which the joins below keep alive.
    threads.emplace_back([&, thread] {
      // Marks the thread as plughost's own, so that a crash on it is not reported as one in a
      // thread the plugin started.
      CallFromThisThread();
      // Each thread draws its own repeatable sequence: seed 7 gives the threads seeds 7 to 14. The
      // interleaving of the calls still varies between runs.
      SeededRandom random(subject.seed + static_cast<std::uint32_t>(thread));
      // Every thread starts at once, so that the calls overlap.
      --waiting;
      while (waiting > 0) std::this_thread::yield();
      for (int round = 0; round < kRaceRounds; ++round) {
        // A round makes as many calls as there are requests but picks each at random, so it may
        // repeat one and miss another.
        for (std::size_t call = 0; call < requests.size(); ++call) {
          const std::size_t index = random.Below(static_cast<std::uint32_t>(requests.size()));
          const HostString reply = plugin.Action(requests[index].text.c_str(), L"");
          ++calls;
          if (HostText(reply.get()) != answers[index]) {
            // Only one thread can see 0 here, so `firstWrong` is written once.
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

}  // namespace plughost
