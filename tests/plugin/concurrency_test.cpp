// What host threads share: the window slot, the lead-byte table, and the
// plugin's answers, which must not depend on what other threads do.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "plugin/action.h"
#include "plugin/description.h"
#include "plugin/host_window.h"
#include "text/lead_bytes.h"

namespace pellomark {
namespace {

// Starts the threads together, so they race.
template <typename Work>
void RaceThreads(int count, Work work) {
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int thread = 0; thread < count; ++thread) {
    // go and work are captured by reference, which holds because each thread is joined before this
    // function returns; the index is copied, since the loop goes on changing it.
    threads.emplace_back([&go, &work, thread] {
      while (!go.load()) std::this_thread::yield();
      work(thread);
    });
  }
  go = true;
  for (std::thread& thread : threads) thread.join();
}

TEST(HostWindow, KeepsTheFirstNonZeroHandleWhenThreadsRace) {
  // The slot belongs to the whole process and keeps its first handle, so this needs to run before
  // anything else records one, and cannot pass twice in one process.
  ASSERT_EQ(HostWindow(), 0u);
  RecordHostWindow(0);
  EXPECT_EQ(HostWindow(), 0u);
  RaceThreads(8, [](int thread) {
    // Handles start at 1 because zero is ignored. A thread's second call offers 101 to 108, so a
    // winner above 8 would mean a later handle had replaced an earlier one.
    const auto handle = static_cast<std::uintptr_t>(thread + 1);
    RecordHostWindow(handle);
    RecordHostWindow(handle + 100);
  });
  const std::uintptr_t winner = HostWindow();
  EXPECT_GE(winner, 1u);
  EXPECT_LE(winner, 8u);
  RecordHostWindow(0x9999);
  EXPECT_EQ(HostWindow(), winner);
}

TEST(Concurrency, EveryThreadGetsItsOwnAnswers) {
  std::atomic<int> wrong{0};
  RaceThreads(8, [&wrong](int thread) {
    const bool administrator = thread % 2 == 0;
    for (int call = 0; call < 2000; ++call) {
      const std::string item = "t" + std::to_string(thread) + "c" + std::to_string(call);
      const std::string length = std::to_string(item.size());
      // Pads to ten digits: "t3c17" has 5 characters, giving "0000000005".
      const std::string field = std::string(10 - length.size(), '0') + length;
      const std::string reply =
          ActionReply(NarrowString(("0000000001" + field + item).c_str()), administrator).Bytes();
      if (reply != "0000000002" + field + item + "0000000001" + (administrator ? "1" : "0")) {
        ++wrong;
      }
      if (PackedDescription().size != 184) ++wrong;
      if (CurrentLeadBytes().HasLeadBytes()) ++wrong;
    }
  });
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace pellomark
