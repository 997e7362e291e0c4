// What a step of check is given: each step runs in a worker of its own
// (step_table.h lists them) and reports one line a check.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "tools/plughost/call/calls.h"
#include "tools/plughost/reports/report.h"

namespace plughost {

// What a step checks: the plugin as loaded, the path it was loaded from, and
// the seed of the run.
struct Subject {
  const std::wstring& path;
  HMODULE module;
  const Exports& plugin;
  std::uint32_t seed;
  const std::wstring& requests;  // the plugin's own requests' folder, or ""
};

using StepBody = void (*)(const Subject& subject, Reporter& report);

}  // namespace plughost
