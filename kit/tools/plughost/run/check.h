// plughost check, the parent's side: a plugin put through what hosts do to
// it, one step at a time, each step in a worker of its own (check_steps.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plughost {

struct CheckOptions {
  int level = 1;
  double timeout = 60;       // seconds a call, or a run of calls, may take
  double stepTimeout = 180;  // seconds a step may take
  double runTimeout = 480;   // seconds all steps may take
  std::uint32_t seed = 0;
  std::wstring json;      // a file for the results as JSON, or ""
  std::wstring junit;     // likewise as JUnit XML
  std::wstring requests;  // a folder of the plugin's own requests (*.request), or ""
  // The steps to run (step_table.h's names) instead of a level's, or none.
  std::vector<std::wstring> steps;
};

// The parent's side of check: runs each step of the level in a worker and
// prints one line a check (ok, warn or FAIL), then "N passed, M failed" (and
// ", K warnings" when some warned, ", K not run" when steps were not run).
// A step that goes past its limit, or the run past its own, is ended, and the
// steps after it are not run. Gives kOk, kCheckFailed, kFault, kHang or
// kEnded (reports/exit_codes.h's table says what each means), or the load
// error's code when the plugin cannot be checked at all. `path` is the full path, `shown` the
// plugin as named. Writes the result files whatever the outcome.
int Check(const std::wstring& path, const std::wstring& shown, const CheckOptions& options);

// Writes the result files that `options` name for a check that could not
// start (`problem` says why); gives `exitCode`.
int CheckRefused(const std::wstring& shown, const CheckOptions& options, int exitCode,
                 const std::wstring& problem);

}  // namespace plughost
