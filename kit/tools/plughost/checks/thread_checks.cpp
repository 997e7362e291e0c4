#include "tools/plughost/checks/thread_checks.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/plughost/call/call_hooks.h"
#include "tools/plughost/checks/check_requests.h"
#include "tools/plughost/checks/seeded_random.h"

namespace plughost {
namespace {

constexpr int kRaceThreads = 8;
// Rounds in which every thread makes one call, all entering the plugin at
// once; every kInfoEvery-th round they all call Info instead.
constexpr int kRaceRounds = 640;
constexpr int kInfoEvery = 8;

// Holds each thread until all have arrived, then lets them go together. A
// thread spins a short while first, so that where there is a processor for
// each they leave at the same moment; then it sleeps, so that on a machine
// with fewer processors than threads, or a busy one, the waiting threads do
// not take the processors from the ones still on their way.
class Barrier {
 public:
  explicit Barrier(int parties) : parties_(parties) {}
  void Wait() {
    AcquireSRWLockExclusive(&lock_);
    const unsigned generation = generation_;
    if (++arrived_ == parties_) {
      arrived_ = 0;
      ++generation_;
      ReleaseSRWLockExclusive(&lock_);
      WakeAllConditionVariable(&wake_);
      return;
    }
    ReleaseSRWLockExclusive(&lock_);
    for (int spin = 0; spin < kSpins && generation_ == generation; ++spin) YieldProcessor();
    AcquireSRWLockExclusive(&lock_);
    while (generation_ == generation) SleepConditionVariableSRW(&wake_, &lock_, INFINITE, 0);
    ReleaseSRWLockExclusive(&lock_);
  }

 private:
  static constexpr int kSpins = 1 << 14;
  const int parties_;
  SRWLOCK lock_ = SRWLOCK_INIT;
  CONDITION_VARIABLE wake_ = CONDITION_VARIABLE_INIT;
  int arrived_ = 0;
  std::atomic<unsigned> generation_{0};
};

// The requests the threads race with, and families of them: requests of
// about one size but each of its own length and text, so that calls that
// take as long build replies of different lengths at the same moment.
struct RaceRequests {
  std::vector<NamedRequest> requests;
  std::vector<std::vector<std::size_t>> families;  // indices into requests
};

RaceRequests MakeRaceRequests(std::uint32_t seed, const std::wstring& ownFolder) {
  RaceRequests race;
  std::vector<NamedRequest>& requests = race.requests;
  for (const std::size_t size : {1u, 5u, 17u, 60u, 250u, 1000u, 3000u, 9000u, 20000u}) {
    std::vector<std::size_t> family;
    for (std::size_t member = 0; member < kRaceThreads; ++member) {
      const std::size_t length = size + member * (size / 8 + 1);
      std::wstring item;
      while (item.size() < length) {
        item +=
            L"thread " + std::to_wstring(member) + L" request " + std::to_wstring(length) + L" ";
      }
      item.resize(length);
      family.push_back(requests.size());
      requests.push_back({L"a one-item request of " + std::to_wstring(length) +
                              (length == 1 ? L" character" : L" characters"),
                          Request(item)});
    }
    race.families.push_back(family);
  }
  for (int index = 0; index < 4; ++index) {
    std::vector<std::wstring> items;
    for (int item = 0; item <= index * 3 + 2; ++item) {
      items.push_back(L"item " + std::to_wstring(item) + L" of request " + std::to_wstring(index));
    }
    requests.push_back(
        {L"a request of " + std::to_wstring(items.size()) + L" items", Packed(items)});
  }
  requests.push_back({L"a request of eight 1 KiB items",
                      Packed(std::vector<std::wstring>(8, std::wstring(1024, L'k')))});
  for (NamedRequest& hostile : SeededHostileRequests(seed, 4)) requests.push_back(hostile);
  if (!ownFolder.empty()) {
    std::vector<NamedRequest> own;
    if (packplug::ReadRequestFolder(ownFolder, &own) && !own.empty()) {
      std::vector<std::size_t> family;
      for (NamedRequest& request : own) {
        family.push_back(requests.size());
        requests.push_back(std::move(request));
      }
      race.families.push_back(family);
    }
  }
  return race;
}

}  // namespace

void CheckThreads(const Subject& subject, Reporter& report) {
  const Exports& plugin = subject.plugin;
  if (plugin.action == nullptr || plugin.info == nullptr) return;
  const RaceRequests race = MakeRaceRequests(subject.seed, subject.requests);
  const std::vector<NamedRequest>& requests = race.requests;
  std::vector<std::wstring> answers;
  for (const NamedRequest& request : requests) {
    answers.push_back(HostText(
        plugin.Action(request.null ? nullptr : request.text.c_str(), L"Action with " + request.what)
            .get()));
  }
  const std::wstring description = HostText(plugin.Info().get());
  std::atomic<int> wrongInfo{0};
  std::atomic<int> wrongAction{0};
  std::atomic<int> actionCalls{0};
  std::atomic<int> infoCalls{0};
  std::mutex firstLock;
  std::wstring firstWrong;
  Barrier together(kRaceThreads);
  const auto atOnce = [&together] { together.Wait(); };
  // Each round, each thread sends another request: in most, the members of
  // one family; in every eighth, any requests, chosen from the seed, so that
  // different shapes meet in every pairing.
  SeededRandom random(subject.seed);
  std::vector<std::vector<std::size_t>> chosen(kRaceRounds, std::vector<std::size_t>(kRaceThreads));
  for (std::size_t round = 0; round < chosen.size(); ++round) {
    const std::vector<std::size_t>& family =
        race.families[random.Below(static_cast<std::uint32_t>(race.families.size()))];
    const std::size_t turn = random.Below(kRaceThreads);
    for (std::size_t thread = 0; thread < kRaceThreads; ++thread) {
      chosen[round][thread] = round % 8 == 0
                                  ? random.Below(static_cast<std::uint32_t>(requests.size()))
                                  : family[(thread + turn) % family.size()];
    }
  }
  Calling(L"Action and Info from " + std::to_wstring(kRaceThreads) + L" threads at once", false);
  std::vector<std::thread> threads;
  for (int thread = 0; thread < kRaceThreads; ++thread) {
    threads.emplace_back([&, thread] {
      CallFromThisThread();
      for (int round = 0; round < kRaceRounds; ++round) {
        if (round % kInfoEvery == kInfoEvery - 1) {
          ++infoCalls;
          if (HostText(plugin.Info(atOnce).get()) != description) ++wrongInfo;
          continue;
        }
        const std::size_t index =
            chosen[static_cast<std::size_t>(round)][static_cast<std::size_t>(thread)];
        const NamedRequest& request = requests[index];
        const HostString reply =
            plugin.Action(request.null ? nullptr : request.text.c_str(), L"", atOnce);
        ++actionCalls;
        if (HostText(reply.get()) != answers[index] && wrongAction++ == 0) {
          std::lock_guard<std::mutex> hold(firstLock);
          firstWrong = request.what;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const std::wstring total = std::to_wstring(actionCalls.load());
  report(wrongAction == 0,
         L"Action from " + std::to_wstring(kRaceThreads) + L" threads at once: " +
             (wrongAction == 0 ? L"all " + total + L" replies as the same request got alone"
                               : std::to_wstring(wrongAction.load()) + L" of " + total +
                                     L" replies unlike the same request's alone (first: " +
                                     firstWrong + L")" + SeedNote(subject.seed)));
  const std::wstring infoTotal = std::to_wstring(infoCalls.load());
  report(wrongInfo == 0, L"Info from " + std::to_wstring(kRaceThreads) + L" threads at once: " +
                             (wrongInfo == 0 ? L"all " + infoTotal + L" replies alike"
                                             : std::to_wstring(wrongInfo.load()) + L" of " +
                                                   infoTotal + L" replies unlike one thread's"));
}

}  // namespace plughost
