#include "tools/host/busy_clock.h"

#include <gtest/gtest.h>

namespace {

using packplug::BusyClock;

// Readings a quarter of a second apart, each giving the processor time the
// threads used in that interval; the clock after them.
BusyClock After(std::initializer_list<double> cpuPerInterval) {
  BusyClock clock;
  double wall = 100;
  double cpu = 7;
  clock.Restart(wall, cpu);
  for (const double used : cpuPerInterval) {
    wall += 0.25;
    cpu += used;
    clock.Sample(wall, cpu);
  }
  return clock;
}

TEST(BusyClock, CountsProcessorTimeAndTheWaitsInWhichNothingRan) {
  const struct {
    const char* what;
    std::initializer_list<double> cpu;
    double busy;
    double idle;
  } cases[] = {
      // A loop on one processor, quiet machine: as the wall clock.
      {"a loop", {0.25, 0.25, 0.25, 0.25}, 1.0, 0},
      // The same loop given a twelfth of a processor by a busy machine:
      // only what it ran.
      {"a starved loop", {0.02, 0.02, 0.03, 0.01}, 0.08, 0},
      // Asleep or blocked: nothing ran, so the wall time counts.
      {"a sleep", {0, 0, 0, 0}, 1.0, 1.0},
      // Woken now and then, a tick at a time.
      {"a sleep that wakes", {0, 0.01, 0, 0}, 0.76, 0.75},
      // Eight threads at once count eight times.
      {"eight threads", {2.0, 2.0}, 4.0, 0},
  };
  for (const auto& each : cases) {
    const BusyClock clock = After(each.cpu);
    EXPECT_NEAR(clock.Busy(), each.busy, 1e-9) << each.what;
    EXPECT_NEAR(clock.Idle(), each.idle, 1e-9) << each.what;
  }
}

TEST(BusyClock, ATotalThatGoesBackRanNothingAndIsNotCountedAgain) {
  BusyClock clock;
  clock.Restart(0, 5);
  clock.Sample(1, 3);  // a thread no longer read: counts as a wait
  EXPECT_DOUBLE_EQ(clock.Busy(), 1);
  EXPECT_DOUBLE_EQ(clock.Idle(), 1);
  clock.Sample(2, 5.5);  // only what came past the highest total
  EXPECT_DOUBLE_EQ(clock.Busy(), 1.5);
  EXPECT_DOUBLE_EQ(clock.Wall(), 2);
}

TEST(BusyClock, RestartsFromAReading) {
  BusyClock clock;
  clock.Restart(0, 0);
  clock.Sample(10, 0);
  clock.Restart(10, 0);
  EXPECT_EQ(clock.Busy(), 0);
  EXPECT_EQ(clock.Idle(), 0);
  EXPECT_EQ(clock.Wall(), 0);
  clock.Sample(11, 0.5);
  EXPECT_DOUBLE_EQ(clock.Busy(), 0.5);
  EXPECT_DOUBLE_EQ(clock.Wall(), 1);
}

}  // namespace
