// check's steps, in the order they run, and the worker's side of running one:
// the parent (check.cpp) starts a worker for each step of the level and reads
// its lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/plughost/check_step.h"

namespace plughost {

struct Step {
  int level;  // the level that adds it
  const wchar_t* name;
  bool loads;  // whether the step needs the plugin loaded first
  StepBody run;
  bool onlyWithOwnRequests = false;  // run only when the plugin has requests of its own
};

// The steps of a level, in order.
std::vector<const Step*> StepsOf(int level, bool withOwnRequests);

// A worker's side: loads the plugin when the step needs it, runs the step
// named `step`, one line a check, then reports the problems found around its
// calls. kCheckFailed when a check failed, kUsage for an unknown step, or the
// load error's code.
int CheckStep(const std::wstring& step, const std::wstring& path, std::uint32_t seed,
              const std::wstring& requests);

}  // namespace plughost
