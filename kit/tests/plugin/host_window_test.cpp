// The host window slot, which host threads share: the first non-zero handle
// is kept, whatever the threads race to record.
#include "plugin/host_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

namespace packplug {
namespace {

TEST(HostWindow, KeepsTheFirstNonZeroHandle) {
  ForgetHostWindowForTesting();
  RecordHostWindow(0);
  EXPECT_EQ(HostWindow(), 0u);
  RecordHostWindow(0x1234);
  RecordHostWindow(0);
  RecordHostWindow(0x5678);
  EXPECT_EQ(HostWindow(), 0x1234u);
  ForgetHostWindowForTesting();
}

// Two threads released together each record a handle of their own, then look
// at the kept one. If recording were a test followed by a separate store, both
// could see no handle and both store, and the first would see its handle
// replaced. Each round starts a random few steps apart, so over many short
// rounds the two calls overlap in every way, that window included.
TEST(HostWindow, ThreadsRacingToRecordNeverSeeTheKeptHandleChange) {
  constexpr int kThreads = 2;
  // Rounds enough to see a racy record on a quiet machine; on a busy one each
  // round waits for both threads to be scheduled, so past the first
  // kLeastRounds the run stops after kSeconds rather than spin for minutes.
  constexpr int kRounds = 50000;
  constexpr int kLeastRounds = 5000;
  constexpr auto kSeconds = std::chrono::seconds(10);
  const auto started = std::chrono::steady_clock::now();
  std::atomic<int> lastRound{kRounds};
  std::atomic<int> round{0};
  std::atomic<int> arrived{0};
  std::atomic<int> changedRounds{0};
  std::atomic<std::uintptr_t> seen[kThreads] = {};
  ForgetHostWindowForTesting();
  std::vector<std::thread> threads;
  for (int thread = 0; thread < kThreads; ++thread) {
    threads.emplace_back([&, thread] {
      std::minstd_rand random(static_cast<unsigned>(thread) + 1);
      for (int r = 0; r < lastRound.load(); ++r) {
        // Spin, so both see the start at once; yield if the wait is long.
        for (int spins = 0; round.load() < r; ++spins) {
          if (spins > 10000) std::this_thread::yield();
        }
        for (volatile unsigned delay = random() % 8; delay > 0; delay = delay - 1) {
        }
        RecordHostWindow(static_cast<std::uintptr_t>(r * kThreads + thread + 1));
        seen[thread].store(HostWindow());
        // The last to arrive checks the round and starts the next.
        if (arrived.fetch_add(1) + 1 == (r + 1) * kThreads) {
          const std::uintptr_t kept = HostWindow();
          bool changed = kept == 0;
          for (const auto& handle : seen) changed = changed || handle.load() != kept;
          changedRounds += changed;
          ForgetHostWindowForTesting();
          if (r + 1 >= kLeastRounds && std::chrono::steady_clock::now() - started > kSeconds) {
            lastRound.store(r + 1);
          }
          round.store(r + 1);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(changedRounds.load(), 0) << "of " << lastRound.load() << " rounds";
}

}  // namespace
}  // namespace packplug
