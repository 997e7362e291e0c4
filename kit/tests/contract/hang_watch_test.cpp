// The cases hang_watch_test.sh runs: asked to (PACKPLUG_HANG_CASE), the test
// hangs its own way, and the test programs' hang watch must end the program
// naming it; asked nothing, it passes at once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

TEST(HangWatch, EndsATestThatHangs) {
  const char* asked = std::getenv("PACKPLUG_HANG_CASE");
  const std::string hang = asked == nullptr ? "" : asked;
  if (hang == "sleep") {
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  if (hang == "loop") {
    for (volatile unsigned spins = 0;; spins = spins + 1) {
    }
  }
  EXPECT_EQ(hang, "");
}

}  // namespace
