// The one clock for measured time: seconds on a steady clock, for limits and
// rates alike; and the processor time this process has used, for limits that
// a busy machine must not reach (busy_clock.h).
#pragma once

#include <chrono>

#if defined(_WIN32)
#include <windows.h>
#else
#include <ctime>
#endif

namespace packplug {

inline double Seconds() {
  using Clock = std::chrono::steady_clock;
  return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

#if defined(_WIN32)
// A FILETIME span (100 ns units) in seconds.
inline double SpanSeconds(const FILETIME& span) {
  return static_cast<double>(static_cast<unsigned long long>(span.dwHighDateTime) << 32 |
                             span.dwLowDateTime) /
         1e7;
}
#endif

// Kernel and user time of every thread of this process so far.
inline double ProcessCpuSeconds() {
#if defined(_WIN32)
  FILETIME created{};
  FILETIME exited{};
  FILETIME kernel{};
  FILETIME user{};
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
  return SpanSeconds(kernel) + SpanSeconds(user);
#else
  timespec used{};
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used) != 0) return 0;
  return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
#endif
}

}  // namespace packplug
