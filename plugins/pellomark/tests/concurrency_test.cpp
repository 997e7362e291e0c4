// What host threads share: the window slot, the lead-byte table, and the
// plugin's answers, which must not depend on what other threads do.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "plugin/action.h"
#include "plugin/description.h"
#include "plugin/host_window.h"
#include "text/field_text.h"
#include "text/lead_bytes.h"

namespace packplug {
namespace {

// Starts the threads together, so they race.
template <typename Work>
void RaceThreads(int count, Work work) {
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int thread = 0; thread < count; ++thread) {
    threads.emplace_back([&go, &work, thread] {
      while (!go.load()) std::this_thread::yield();
      work(thread);
    });
  }
  go = true;
  for (std::thread& thread : threads) thread.join();
}

TEST(Concurrency, EveryThreadGetsItsOwnAnswers) {
  std::atomic<int> wrong{0};
  RaceThreads(8, [&wrong](int thread) {
    const bool administrator = thread % 2 == 0;
    for (int call = 0; call < 2000; ++call) {
      const std::string item = "t" + std::to_string(thread) + "c" + std::to_string(call);
      const std::string field = FieldText(static_cast<std::uint32_t>(item.size()));
      const std::string reply =
          ActionReply(NarrowString(("0000000001" + field + item).c_str()), administrator).Bytes();
      if (reply != "0000000002" + field + item + "0000000001" + (administrator ? "1" : "0")) {
        ++wrong;
      }
      if (PackedDescription().size != PACKPLUG_DESCRIPTION_BYTES) ++wrong;
      if (CurrentLeadBytes().HasLeadBytes()) ++wrong;
    }
  });
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace packplug
