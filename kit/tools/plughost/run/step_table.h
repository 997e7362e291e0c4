// check's steps, in the order they run, and the limits they judge by: the one
// statement of both, from which the run (check.cpp), each worker's step
// (check_steps.cpp), `check --list` and `plughost_reference steps` (the
// manual's table) all take. Portable: it names no Windows type.
#pragma once

#include <string>
#include <vector>

namespace plughost {

// The limits the steps judge by, where the steps' own code takes them from.
// (The leak, thread and lifetime steps' limits are named at the top of
// checks/leak_checks.cpp, thread_checks.cpp and lifetime_checks.cpp.)
namespace limits {
// The load step's limit: loading, DllMain included, is quick.
inline constexpr double kLoadSeconds = 20;
// How long one call may keep its caller waiting, asleep or blocked: a host's
// thread stops for as long.
inline constexpr double kCallWaitSeconds = 5;
// One call's CPU time, even of 16 MiB.
inline constexpr double kCallCpuSeconds = 5;
// One call's wall time, a far ceiling: a loaded machine may leave a call
// waiting for a processor for a long while, and the worker's parent ends a
// call that hangs long before.
inline constexpr double kCallWallSeconds = 150;
// Calls in a row at level 2, past the few each other step makes.
inline constexpr int kCallsInARow = 200;
// The long run's calls, about one in ten of them Info.
inline constexpr int kLongRunCalls = 20000;
}  // namespace limits

// A limit as the steps' descriptions name it: "{load seconds}" in a step's
// text is its value.
struct StepLimit {
  const wchar_t* name;
  double value;
  const wchar_t* meaning;
};
inline constexpr StepLimit kStepLimits[] = {
    {L"load seconds", limits::kLoadSeconds, L"seconds the load step may take, DllMain included"},
    {L"call wait seconds", limits::kCallWaitSeconds,
     L"seconds one call may keep its caller waiting, none of the worker's threads running"},
    {L"call cpu seconds", limits::kCallCpuSeconds, L"seconds of CPU one call may take"},
    {L"call wall seconds", limits::kCallWallSeconds, L"seconds of wall time one call may take"},
    {L"calls in a row", limits::kCallsInARow, L"Action calls in a row at level 2"},
    {L"long run calls", limits::kLongRunCalls, L"calls of the long run"},
};

struct Step {
  int level;  // the level that adds it
  const wchar_t* name;
  bool loads;  // whether the step needs the plugin loaded first
  // What it checks, as --list and the manual say it, with limits by name.
  const wchar_t* checks;
  bool onlyWithOwnRequests = false;  // run only when the plugin has requests of its own
};

// The step that loads the plugin: when it fails, nothing else can be checked.
inline constexpr wchar_t kLoadStep[] = L"load";

// Every step, in order.
const std::vector<Step>& AllSteps();
// The step named, or null.
const Step* StepNamed(const std::wstring& name);
// What a step checks, its limits' values filled in.
std::wstring StepChecks(const Step& step);

// The steps of a level, in order.
std::vector<const Step*> StepsOf(int level, bool withOwnRequests);
// The steps named, in the order they run, with the load step first when one
// of them needs the plugin loaded. False, with the first name that is no
// step's in `unknown`, when one is not.
bool StepsNamed(const std::vector<std::wstring>& names, std::vector<const Step*>* steps,
                std::wstring* unknown);
// Every step of every level, with what it checks: check --list.
std::wstring StepList();

}  // namespace plughost
