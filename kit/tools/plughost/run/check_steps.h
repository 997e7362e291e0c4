// The worker's side of running one of check's steps (step_table.h lists
// them): the parent (check.cpp) starts a worker for each step of the level
// and reads its lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/plughost/run/step_context.h"
#include "tools/plughost/run/step_table.h"

namespace plughost {

// A worker's side: loads the plugin when the step needs it, runs the step
// named `step`, one line a check, then reports the problems found around its
// calls. kCheckFailed when a check failed, kUsage for an unknown step, or the
// load error's code.
int CheckStep(const std::wstring& step, const std::wstring& path, std::uint32_t seed,
              const std::wstring& requests);

}  // namespace plughost
