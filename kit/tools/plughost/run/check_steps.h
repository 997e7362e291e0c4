// check's steps, in the order they run, and the worker's side of running one:
// the parent (check.cpp) starts a worker for each step of the level and reads
// its lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/plughost/run/check_step.h"

namespace plughost {

struct Step {
  int level;  // the level that adds it
  const wchar_t* name;
  bool loads;  // whether the step needs the plugin loaded first
  StepBody run;
  const wchar_t* checks;             // what it checks, as --list and the manual say it
  bool onlyWithOwnRequests = false;  // run only when the plugin has requests of its own
};

// The step that loads the plugin: when it fails, nothing else can be checked.
inline constexpr wchar_t kLoadStep[] = L"load";

// The steps of a level, in order.
std::vector<const Step*> StepsOf(int level, bool withOwnRequests);
// The steps named, in the order they run, with the load step first when one
// of them needs the plugin loaded. False, with the first name that is no
// step's in `unknown`, when one is not.
bool StepsNamed(const std::vector<std::wstring>& names, std::vector<const Step*>* steps,
                std::wstring* unknown);
// Every step of every level, with what it checks: check --list.
std::wstring StepList();

// A worker's side: loads the plugin when the step needs it, runs the step
// named `step`, one line a check, then reports the problems found around its
// calls. kCheckFailed when a check failed, kUsage for an unknown step, or the
// load error's code.
int CheckStep(const std::wstring& step, const std::wstring& path, std::uint32_t seed,
              const std::wstring& requests);

}  // namespace plughost
