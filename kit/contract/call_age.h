// How long a watched call has been running, as a watchdog that reads its
// clock and then each call's start works it out.
#pragma once

namespace packplug {

// `started` is 0 when no call is running. A call may begin between the
// watchdog's reading of the clock and its reading of the start, so that the
// start is later than `now`: that call is new, not one whose age wrapped
// round as an unsigned difference.
inline unsigned long long CallAgeMs(unsigned long long now, unsigned long long started) {
  return started == 0 || started >= now ? 0 : now - started;
}

}  // namespace packplug
