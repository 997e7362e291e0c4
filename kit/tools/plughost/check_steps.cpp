/*
 * Holds the ordered table of check steps and runs one of them by name inside a worker. StepsOf
 * picks entries by level, and CheckStep looks a name up in the same table, so the name is the key
 * between the two sides and must be unique. CheckStep loads the plugin if the entry asks for it,
 * runs the body, reports the problems its calls left and then unloads, in that order.
 */
#include "tools/plughost/check_steps.h"

#include <algorithm>
#include <iterator>

#include "tools/plughost/call_checks.h"
#include "tools/plughost/call_guard.h"
#include "tools/plughost/console.h"
#include "tools/plughost/image_checks.h"
#include "tools/plughost/leak_checks.h"
#include "tools/plughost/lifetime_checks.h"
#include "tools/plughost/plugin_loader.h"
#include "tools/plughost/thread_checks.h"
#include "tools/plughost/unload_probes.h"
#include "tools/plughost/worker_child.h"

namespace plughost {
namespace {

// Each runs in a worker of its own.
const Step kSteps[] = {
    // The file first: it names a missing runtime DLL before loading fails.
    {1, L"image", false, [](const Subject& s, Reporter& r) { CheckImage(s.path, r); }},
    {1, L"load", true, [](const Subject&, Reporter& r) { r(true, L"the plugin loads"); }},
    {1, L"calling convention", true,
     [](const Subject& s, Reporter& r) { CheckCallingConvention(s.module, r); }},
    {1, L"description", true, &CheckDescription},
    {1, L"reply", true, &CheckReply},
    {2, L"host order", true, &CheckHostOrder},
    {2, L"call orders", true, &CheckCallOrders},
    {2, L"edge requests", true, &CheckEdgeRequests},
    {2, L"hostile requests", true, &CheckHostileRequests},
    {2, L"own requests", true, &CheckOwnRequests, true},
    {2, L"request sizes", true, &CheckRequestSizes},
    {2, L"same description", true, &CheckSameDescription},
    {2, L"host threads", true, &CheckHostThreads},
    {2, L"unload", false, &CheckUnload},
    {3, L"threads", true, &CheckThreads},
    {3, L"long run", true, &CheckLongRun},
    {3, L"leaks", true, &CheckLeaks},
    {3, L"load and unload", false, &CheckLoadAndUnload},
};

}  // namespace

// Levels add up: level 2 gives the steps marked 1 and 2, in table order. The pointers aim into the
// static table, so they stay valid and must not be freed.
std::vector<const Step*> StepsOf(int level, bool withOwnRequests) {
  std::vector<const Step*> steps;
  for (const Step& step : kSteps) {
    if (step.level <= level && (!step.onlyWithOwnRequests || withOwnRequests)) {
      steps.push_back(&step);
    }
  }
  return steps;
}

int CheckStep(const std::wstring& step, const std::wstring& path, std::uint32_t seed,
              const std::wstring& requests) {
  const Step* found =
      std::find_if(std::begin(kSteps), std::end(kSteps),
                   [&step](const Step& candidate) { return step == candidate.name; });
  if (found == std::end(kSteps)) return kUsage;
  Reporter report;
  LoadAttempt loaded;
  // A step whose entry says not to load still runs, but with a null module, so its body cannot
  // count on the module or the exports it is given.
  if (found->loads) {
    loaded = LoadPlugin(path);
    if (loaded.failure != kOk) {
      Error(L"plughost: " + loaded.problem + L"\n");
      return loaded.failure;
    }
    WatchSlotContent(loaded.module.get());
  }
  const Exports plugin(loaded.module.get());
  found->run({path, loaded.module.get(), plugin, seed, requests}, report);
  // What the step's calls left, reported before the unload ends it.
  ReportCallProblems(report);
  // The result is settled before the unload because EndOnCallIntoUnloadedImage takes it
  // beforehand. After the reset, neither the module nor `plugin`, which was made from it, may be
  // used.
  const int status = report.Failed() ? kCheckFailed : kOk;
  if (loaded.module) {
    Calling(L"unloading the plugin after the step (FreeLibrary)", false);
    EndOnCallIntoUnloadedImage(loaded.module.get(), status);
    loaded.module.reset();
  }
  return status;
}

}  // namespace plughost
