/*
 * Runs a check step by step, each step in a worker started through RunWorker, and turns what comes
 * back into console lines, a RunRecord and an exit code. Earlier result files are cleared first
 * and new ones are written last. The loop carries the busy time used so far and the reason to
 * stop, if there is one; once a reason is set, the remaining steps are recorded as not run.
 * CheckRefused writes the same kind of record without running any step.
 */
#include "tools/plughost/run/check.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "text/printable.h"
#include "tools/plughost/command_line/exit_codes.h"
#include "tools/plughost/reports/console.h"
#include "tools/plughost/reports/result_files.h"
#include "tools/plughost/reports/unicode_text.h"
#include "tools/plughost/run/check_steps.h"
#include "tools/plughost/run/timing.h"
#include "tools/plughost/worker/worker_parent.h"

namespace plughost {
namespace {

using limits::kCallWaitSeconds;
using limits::kLoadSeconds;
// A line from a worker, whatever the plugin put in it, is one line of
// modest length.
constexpr std::size_t kLineLongest = 2000;

// The steps named, or those of the level; the plugin's own requests only
// when it has some.
std::vector<const Step*> StepsFor(const CheckOptions& options) {
  std::vector<const Step*> steps;
  std::wstring unknown;
  // If StepsNamed does not accept the names, the steps of the level are used instead, so a refused
  // command line still yields a list to record.
  if (!options.steps.empty() && StepsNamed(options.steps, &steps, &unknown)) return steps;
  return StepsOf(options.level, !options.requests.empty());
}

RunRecord NewRecord(const std::wstring& shown, const CheckOptions& options) {
  RunRecord record;
  record.plugin = shown;
  record.level = options.level;
  // Steps named: the level is the highest of theirs.
  for (const Step* step : options.steps.empty() ? std::vector<const Step*>() : StepsFor(options)) {
    record.steps.push_back(step->name);
    // The first step replaces the level from the options and later ones can only raise it: steps
    // of level 3 and then 2 give 3, whatever the options said.
    record.level = record.steps.size() == 1 ? step->level : std::max(record.level, step->level);
  }
  record.seed = options.seed;
  return record;
}

std::wstring NotRun(const Step& step, const std::wstring& why) {
  return std::wstring(step.name) + L": not run: " + why;
}

}  // namespace

int CheckRefused(const std::wstring& shown, const CheckOptions& options, int exitCode,
                 const std::wstring& problem) {
  const ResultFiles files(options.json, options.junit);
  // With no file asked for, or an old one that will not go away, there is nothing to record and
  // the caller's code goes back unchanged. A failed write further down does not alter that code
  // either.
  if (!files.Wanted() || !files.Clear()) return exitCode;
  RunRecord record = NewRecord(shown, options);
  record.exitCode = exitCode;
  record.problem = problem;
  record.findings.push_back({L"command line", Verdict::kFailed, problem});
  for (const Step* step : StepsFor(options)) {
    record.findings.push_back(
        {step->name, Verdict::kNotRun, NotRun(*step, L"the command line was refused")});
  }
  files.Write(record);
  return exitCode;
}

int Check(const std::wstring& path, const std::wstring& shown, const CheckOptions& options) {
  const ResultFiles files(options.json, options.junit);
  RunRecord record = NewRecord(shown, options);
  // Nothing is run if an old file stays, as it could be taken for this run's result. The record is
  // still written, since the other path may work.
  if (!files.Clear()) {
    record.exitCode = kUsage;
    record.problem = L"an earlier result file cannot be removed";
    files.Write(record);
    return kUsage;
  }
  int passed = 0;
  int failed = 0;
  int warned = 0;
  int notRun = 0;
  bool fault = false;
  bool hang = false;
  bool ended = false;
  // Every reported line goes through here, so that the count, the console and the record stay in
  // step. The text is made printable once, and both outputs show the same.
  auto add = [&](const std::wstring& step, Outcome outcome, const std::wstring& line) {
    const std::wstring text = packplug::Printable(line, kLineLongest);
    switch (outcome) {
      case Outcome::kOk:
        ++passed;
        Out(L"  ok    " + text + L"\n");
        record.findings.push_back({step, Verdict::kPassed, text});
        break;
      case Outcome::kWarn:
        ++warned;
        Out(L"  warn  " + text + L"\n");
        record.findings.push_back({step, Verdict::kWarned, text});
        break;
      case Outcome::kFail:
        ++failed;
        Out(L"  FAIL  " + text + L"\n");
        record.findings.push_back({step, Verdict::kFailed, text});
        break;
    }
  };
  // A skipped step counts against the run: notRun above 0 makes clean false below, so a run cut
  // short cannot end with kOk.
  auto skip = [&](const Step& step, const std::wstring& why) {
    ++notRun;
    Out(L"  skip  " + NotRun(step, why) + L"\n");
    record.findings.push_back({step.name, Verdict::kNotRun, NotRun(step, why)});
  };
  const std::wstring seed = std::to_wstring(options.seed);
  const std::vector<const Step*> steps = StepsFor(options);
  // The run's time is its steps' time on the busy clock (worker_parent.h).
  double runBusy = 0;
  std::wstring stopped;  // why the steps left are not run, once they are not
  for (std::size_t index = 0; index < steps.size(); ++index) {
    const Step& step = *steps[index];
    if (!stopped.empty()) {
      skip(step, stopped);
      continue;
    }
    const double runLeft = options.runTimeout - runBusy;
    // The limit is also tested between steps, because the steps so far may have used it up
    // exactly. The step that was due is then skipped along with the rest.
    if (runLeft <= 0) {
      add(L"run", Outcome::kFail,
          L"the run did not finish within its limit of " + Duration(options.runTimeout) +
              L" s (--run-timeout)");
      hang = true;
      stopped = L"the run reached its limit of " + Duration(options.runTimeout) + L" s";
      skip(step, stopped);
      continue;
    }
    // Tells which limit would strike first, for the message on an overrun. With a run limit of 60
    // s, 50 s used and a step limit of 20 s, only 10 s are left, so the worker gets 10 and the
    // run's limit is named.
    const bool stepLimited = options.stepTimeout <= runLeft;
    const bool loading = std::wstring(step.name) == kLoadStep;
    // Loading has a cap of its own; a shorter timeout from the options still holds.
    const double limit = loading ? std::min(options.timeout, kLoadSeconds) : options.timeout;
    // The worker's command line, in a fixed order; the requests come last and are left out when
    // there are none.
    std::vector<std::wstring> words{L"check-step", step.name, path, seed};
    if (!options.requests.empty()) words.push_back(options.requests);
    const WorkerResult result =
        RunWorker(words, limit, shown, false, std::min(options.stepTimeout, runLeft),
                  std::min(kCallWaitSeconds, limit));
    runBusy += result.busySeconds;
    if (loading && result.ended.empty() && result.exitCode >= kFileMissing &&
        result.exitCode != kCheckFailed && result.results.empty()) {
      // The plugin cannot be checked at all; the worker said why.
      Error(result.output);
      // Reached only when the load step exited by itself with a status for an unusable plugin and
      // reported no check lines. The run ends here without the summary, but the record still has
      // an entry for every step.
      record.exitCode = result.exitCode;
      record.problem = result.output;
      record.findings.push_back({step.name, Verdict::kFailed, result.output});
      for (std::size_t rest = index + 1; rest < steps.size(); ++rest) {
        record.findings.push_back({steps[rest]->name, Verdict::kNotRun,
                                   NotRun(*steps[rest], L"the plugin cannot be loaded")});
      }
      return files.Write(record) ? result.exitCode : kUsage;
    }
    int stepFailures = 0;
    for (const CheckLine& line : result.results) {
      // The comparison adds 1 for a failed line and 0 for others; the total is held against the
      // worker's status below.
      stepFailures += line.outcome == Outcome::kFail;
      add(step.name, line.outcome, line.text);
    }
    // An overrun is looked at before the other endings, so a step stopped by a limit gets one
    // failure line and not a second for how its worker ended.
    if (result.overran) {
      add(step.name, Outcome::kFail,
          std::wstring(step.name) + L": " +
              (stepLimited ? L"the step did not finish within its limit of " +
                                 Duration(options.stepTimeout) + L" s (--step-timeout)"
                           : L"the run reached its limit of " + Duration(options.runTimeout) +
                                 L" s (--run-timeout) during the step") +
              L"; ended during " + result.calling);
      hang = true;
      stopped = stepLimited
                    ? L"the run stops after a step went past its limit"
                    : L"the run reached its limit of " + Duration(options.runTimeout) + L" s";
    } else if (!result.ended.empty()) {
      add(step.name, Outcome::kFail, std::wstring(step.name) + L": " + result.ended);
      fault = fault || result.exitCode == kFault;
      hang = hang || result.exitCode == kHang;
      ended = ended || result.exitCode == kEnded;
      // Every later step would wait out the same limit at its first call.
      if (result.exitCode == kHang && stopped.empty()) {
        stopped = L"a call went past its limit in an earlier step";
      }
    } else if (result.exitCode != (stepFailures > 0 ? kCheckFailed : kOk)) {
      // A worker's status must agree with what it reported.
      add(step.name, Outcome::kFail,
          std::wstring(step.name) + L": the step ended with status " +
              std::to_wstring(result.exitCode) + L" after " + std::to_wstring(stepFailures) +
              L" failed check(s)" + (result.output.empty() ? L"" : L": " + result.output));
      // A bad status without any failed line means the worker stopped short of a proper report, so
      // it counts as ended. With failed lines the run has failed anyway.
      ended = ended || stepFailures == 0;
    }
    // Nothing else can be checked.
    if (loading && stopped.empty() && (stepFailures > 0 || !result.ended.empty())) {
      // A reason set earlier in this pass is kept, because it says more precisely why the run
      // stops.
      stopped = L"the plugin did not load";
    }
  }
  // Warnings are printed and recorded but do not make a run fail.
  const bool clean = failed == 0 && notRun == 0;
  Out(std::to_wstring(passed) + L" passed, " + std::to_wstring(failed) + L" failed" +
      (warned > 0 ? L", " + std::to_wstring(warned) + L" warnings" : L"") +
      (notRun > 0 ? L", " + std::to_wstring(notRun) + L" not run" : L"") + L": " + shown +
      (clean ? L" meets" : L" does not meet") + L" what a host relies on (" + RunName(record) +
      L", seed " + seed + L")\n");
  // The gravest cause wins: a fault in one step and a hang in another give kFault. A hang that
  // left 2 steps out gives kHang and not kCheckFailed, though clean is false as well.
  record.exitCode = fault ? kFault : hang ? kHang : ended ? kEnded : clean ? kOk : kCheckFailed;
  // If the files asked for cannot be written, kUsage replaces even a good result, so a caller does
  // not go looking for a report that is not there.
  return files.Write(record) ? record.exitCode : kUsage;
}

}  // namespace plughost
