// The one clock for measured time: seconds on a steady clock, for limits and
// rates alike.
#pragma once

#include <chrono>

namespace packplug {

inline double Seconds() {
  using Clock = std::chrono::steady_clock;
  return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

}  // namespace packplug
