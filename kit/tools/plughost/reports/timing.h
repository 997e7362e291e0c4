// Time for plughost's limits (tools/host/clock.h), and a limit as a line
// shows it.
#pragma once

#include <cwchar>
#include <string>

#include "tools/host/clock.h"

namespace plughost {

using packplug::Seconds;

// "30" or "2.5".
inline std::wstring Duration(double seconds) {
  wchar_t text[32];
  swprintf(text, 32, seconds == static_cast<int>(seconds) ? L"%.0f" : L"%.1f", seconds);
  return text;
}

}  // namespace plughost
