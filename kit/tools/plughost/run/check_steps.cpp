/*
 * Runs one step of check inside a worker. CheckStep looks the step up in the step table, pairs it
 * by name with a body from kBodies, and loads the plugin first when the table says the step needs
 * it. The body, and then the problems noted around its calls, report into one Reporter, which
 * settles the status. Only then is a plugin still held here unloaded.
 */
#include "tools/plughost/run/check_steps.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "tools/plughost/call/call_guard.h"
#include "tools/plughost/call/call_hooks.h"
#include "tools/plughost/call/plugin_loader.h"
#include "tools/plughost/checks/call_checks.h"
#include "tools/plughost/checks/image_checks.h"
#include "tools/plughost/checks/leak_checks.h"
#include "tools/plughost/checks/lifetime_checks.h"
#include "tools/plughost/checks/thread_checks.h"
#include "tools/plughost/registrations/unload_probes.h"
#include "tools/plughost/reports/console.h"

namespace plughost {
namespace {

struct StepBodyEntry {
  const wchar_t* name;
  StepBody run;
};

// Each step's body, by the step table's name (step_table.cpp).
const StepBodyEntry kBodies[] = {
    {L"image", [](const Subject& s, Reporter& r) { CheckImage(s.path, r); }},
    {kLoadStep, [](const Subject&, Reporter& r) { r(true, L"the plugin loads"); }},
    {L"calling convention",
     [](const Subject& s, Reporter& r) { CheckCallingConvention(s.module, r); }},
    {L"description", &CheckDescription},
    {L"reply", &CheckReply},
    {L"host order", &CheckHostOrder},
    {L"call orders", &CheckCallOrders},
    {L"edge requests", &CheckEdgeRequests},
    {L"hostile requests", &CheckHostileRequests},
    {L"own requests", &CheckOwnRequests},
    {L"request sizes", &CheckRequestSizes},
    {L"same description", &CheckSameDescription},
    {L"host threads", &CheckHostThreads},
    {L"unload", &CheckUnload},
    {L"threads", &CheckThreads},
    {L"long run", &CheckLongRun},
    {L"leaks", &CheckLeaks},
    {L"load and unload", &CheckLoadAndUnload},
};

StepBody BodyOf(const Step& step) {
  for (const StepBodyEntry& entry : kBodies) {
    // One side becomes a std::wstring so that the characters are compared; two bare wchar_t
    // pointers would compare as addresses.
    if (step.name == std::wstring(entry.name)) return entry.run;
  }
  return nullptr;
}

}  // namespace

int CheckStep(const std::wstring& step, const std::wstring& path, std::uint32_t seed,
              const std::wstring& requests) {
  const Step* found = StepNamed(step);
  const StepBody run = found == nullptr ? nullptr : BodyOf(*found);
  // A name the table lacks and a table step without an entry in kBodies both end here, so a step
  // added to the table needs a body under exactly the same name.
  if (run == nullptr) return kUsage;
  Reporter report;
  LoadAttempt loaded;
  if (found->loads) {
    loaded = LoadPlugin(path);
    if (loaded.failure != kOk) {
      Error(L"plughost: " + loaded.problem + L"\n");
      return loaded.failure;
    }
    WatchSlotContent(loaded.module.get());
  }
  const Exports plugin(loaded.module.get());
  // The Subject holds references and lasts only for this call, so a body must not keep it. Its
  // module is null for a step whose `loads` is false.
  run({path, loaded.module.get(), plugin, seed, requests}, report);
  // What the step's calls left, reported before the unload ends it.
  ReportCallProblems(report);
  const int status = report.Failed() ? kCheckFailed : kOk;
  if (loaded.module) {
    Calling(L"unloading the plugin after the step (FreeLibrary)", false);
    EndOnCallIntoUnloadedImage(loaded.module.get(), status);
    loaded.module.reset();
  } else {
    // The step unloaded the plugin itself, and has named what still calls
    // into it.
    EndOnCallIntoWatchedImage(status);
  }
  return status;
}

}  // namespace plughost
