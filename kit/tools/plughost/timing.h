// Wall-clock time for plughost's limits, and a limit as a line shows it.
#pragma once

#include <chrono>
#include <cwchar>
#include <string>

namespace plughost {

inline double Seconds() {
  using Clock = std::chrono::steady_clock;
  return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

// "30" or "2.5".
inline std::wstring Duration(double seconds) {
  wchar_t text[32];
  swprintf(text, 32, seconds == static_cast<int>(seconds) ? L"%.0f" : L"%.1f", seconds);
  return text;
}

}  // namespace plughost
