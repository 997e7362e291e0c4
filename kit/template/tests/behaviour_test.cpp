// The behaviour's own tests: requests in, replies out, as Action gives them.
// RepliesWith (from the kit) reads the packed reply back into its items and
// compares them one by one: a mismatch names the item and shows both values.
// Answered gives the packed text itself, and fails a test whose reply loses
// items to an empty one. The kit's contract tests, soak and plughost check
// cover what every plugin owes its host.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "contract/answered.h"
#include "text/field_text.h"

namespace packplug {
namespace {

TEST(Behaviour, SortsTheItemsAndCountsThem) {
  EXPECT_TRUE(RepliesWith({"pear", "apple", "fig"}, {"apple", "fig", "pear", "3"}));
  EXPECT_TRUE(RepliesWith({}, {"0"}));
  // An empty item is counted, not sent back: the reply would end at it.
  EXPECT_TRUE(RepliesWith({"b", "", "a"}, {"a", "b", "3"}));
}

TEST(Behaviour, AnswersManyItems) {
  std::vector<std::string> request;
  for (int item = 40; item > 0; --item) request.push_back("item" + std::to_string(100 + item));
  std::vector<std::string> expected(request.rbegin(), request.rend());
  expected.push_back("40");
  EXPECT_TRUE(RepliesWith(request, expected));
}

TEST(Behaviour, AHugeAnnouncedCountEndsWithTheText) {
  EXPECT_TRUE(HoldsItems(Answered("2147483647" + FieldText(1) + "a"), {"a", "1"}));
}

// The host calls the plugin from any of its threads, several at once: each
// call's reply is its own request's (the tsan lane also reports any state
// two calls share without a lock, such as a static accumulator).
TEST(Behaviour, AnswersFromManyThreadsAtOnce) {
  constexpr std::size_t kThreads = 8;
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (std::size_t thread = 0; thread < kThreads; ++thread) {
    threads.emplace_back([thread, &failures] {
      for (int call = 0; call < 50 && failures[thread].empty(); ++call) {
        std::vector<std::string> request;
        for (std::size_t item = thread + 2; item > 0; --item)
          request.push_back("t" + std::to_string(item));
        std::vector<std::string> expected(request.rbegin(), request.rend());
        expected.push_back(std::to_string(thread + 2));
        const ::testing::AssertionResult replied = RepliesWith(request, expected);
        if (!replied) failures[thread] = replied.message();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (std::size_t thread = 0; thread < kThreads; ++thread) {
    EXPECT_EQ(failures[thread], "") << "thread " << thread;
  }
}

}  // namespace
}  // namespace packplug
