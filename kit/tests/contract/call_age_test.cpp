#include "contract/call_age.h"

#include <gtest/gtest.h>

namespace {

using packplug::CallAgeMs;

TEST(CallAge, IsTheTimeSinceTheCallBegan) {
  EXPECT_EQ(CallAgeMs(50000, 20000), 30000u);
  EXPECT_EQ(CallAgeMs(50000, 49999), 1u);
}

TEST(CallAge, NoCallOrOneThatBeganAfterTheClockWasReadIsNew) {
  EXPECT_EQ(CallAgeMs(50000, 0), 0u);      // no call running
  EXPECT_EQ(CallAgeMs(50000, 50000), 0u);  // began at the reading
  // Began between the watchdog's reading of the clock and of the start: not
  // a call 2^64 - 1 ms old.
  EXPECT_EQ(CallAgeMs(50000, 50001), 0u);
}

}  // namespace
