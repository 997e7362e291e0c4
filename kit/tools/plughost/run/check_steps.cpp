#include "tools/plughost/run/check_steps.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "tools/plughost/call/call_guard.h"
#include "tools/plughost/call/plugin_loader.h"
#include "tools/plughost/checks/call_checks.h"
#include "tools/plughost/checks/image_checks.h"
#include "tools/plughost/checks/input_space_checks.h"
#include "tools/plughost/checks/leak_checks.h"
#include "tools/plughost/checks/lifetime_checks.h"
#include "tools/plughost/checks/thread_checks.h"
#include "tools/plughost/registrations/unload_probes.h"
#include "tools/plughost/reports/console.h"
#include "tools/plughost/worker/worker_child.h"

namespace plughost {
namespace {

// Each runs in a worker of its own.
const Step kSteps[] = {
    // The file first: it names a missing runtime DLL before loading fails.
    {1, L"image", false, [](const Subject& s, Reporter& r) { CheckImage(s.path, r); },
     L"read from the file: exactly five undecorated exports with ordinals 1-5 in alphabetical "
     L"order, OnLoad and OnUnload at one address, imports only from system DLLs, none that wait "
     L"for someone to answer a window (warns), ASLR and DEP (warns)"},
    {1, kLoadStep, true, [](const Subject&, Reporter& r) { r(true, L"the plugin loads"); },
     L"the DLL loads, its DllMain returning within 20 s"},
    {1, L"calling convention", true,
     [](const Subject& s, Reporter& r) { CheckCallingConvention(s.module, r); },
     L"at 32 bits, each export cdecl: the caller's stack pointer unchanged after each call"},
    {1, L"description", true, &CheckDescription,
     L"Info's seven items: a version of the shape 00.00.0000 that the version resource agrees "
     L"with, and codes of the shapes 000000000 and 000000-000000-000000-000000"},
    {1, L"reply", true, &CheckReply, L"a well-formed reply from Action, twice"},
    {2, L"host order", true, &CheckHostOrder,
     L"Window, OnLoad, Action and OnUnload in a host's order"},
    {2, L"call orders", true, &CheckCallOrders,
     L"orders of the five calls a host should survive, and orders made from the seed"},
    {2, L"edge requests", true, &CheckEdgeRequests,
     L"null, empty and edge requests, each answered well-formed"},
    {2, L"hostile requests", true, &CheckHostileRequests,
     L"hostile requests and ones made from the seed, each answered well-formed"},
    {2, L"own requests", true, &CheckOwnRequests,
     L"with --requests, each *.request file of the folder (the plugin's own requests, UTF-8) "
     L"sent twice and answered well-formed",
     true},
    {2, L"request sizes", true, &CheckRequestSizes,
     L"requests of 1 to 50,000 items and up to 16 MiB, each answered well-formed within 5 s of "
     L"CPU, then 200 calls in a row"},
    {2, L"same description", true, &CheckSameDescription, L"Info alike on every call"},
    {2, L"host threads", true, &CheckHostThreads,
     L"threads of the host's started and ended while the plugin is loaded, and Action from "
     L"threads it never saw in OnLoad"},
    {2, L"first calls", false, &CheckFirstCalls,
     L"the first calls after a fresh load (after OnLoad, and with none before), Info and Action "
     L"from 8 threads at once, each reply as the same call's alone: threads of the default "
     L"stack and of 64 KiB, in COM's single-threaded apartment calling from a message loop, "
     L"and in the multithreaded one"},
    {2, L"input space", true, &CheckInputSpace,
     L"every byte value of the code page at the end, start and middle of an item and alone, "
     L"lengths around buffer and page boundaries, and text the C and C++ libraries read "
     L"specially (format specifiers, escapes, whitespace, signs, numbers past every width, "
     L"the list's own fields, characters the code page lacks, lone surrogates), each answered "
     L"well-formed"},
    {2, L"unload", false, &CheckUnload,
     L"after OnUnload and FreeLibrary, no thread of the plugin's, nothing it registered with the "
     L"system, and nothing that calls into it"},
    {3, L"threads", true, &CheckThreads,
     L"Info and Action from 8 threads entering the plugin together, each reply as the same "
     L"request's alone"},
    {3, L"long run", true, &CheckLongRun, L"20,000 calls over every shape of request"},
    {3, L"input sweep", true, &CheckInputSweep,
     L"every byte value of the code page in every position of an item and of the count and "
     L"length fields, items of every length up to 300 and texts around 4 Ki and 64 Ki, each "
     L"answered well-formed"},
    {3, L"leaks", true, &CheckLeaks,
     L"leaks per call, after Window and OnLoad, of every kind the system counts (heap bytes to "
     L"the byte, private and reserved bytes, handles, TLS and FLS slots, threads, windows, "
     L"atoms, GDI and USER objects where counted) for each kind of request (many items, "
     L"distinct ones among them), each of the plugin's own request files and Info, from one "
     L"thread and from fresh threads"},
    {3, L"load and unload", false, &CheckLoadAndUnload,
     L"100 load-unload cycles: every kind the system counts, and the module gone from the "
     L"process after FreeLibrary"},
};

const Step* Named(const std::wstring& name) {
  const Step* found = std::find_if(std::begin(kSteps), std::end(kSteps),
                                   [&name](const Step& step) { return name == step.name; });
  return found == std::end(kSteps) ? nullptr : found;
}

}  // namespace

std::vector<const Step*> StepsOf(int level, bool withOwnRequests) {
  std::vector<const Step*> steps;
  for (const Step& step : kSteps) {
    if (step.level <= level && (!step.onlyWithOwnRequests || withOwnRequests)) {
      steps.push_back(&step);
    }
  }
  return steps;
}

bool StepsNamed(const std::vector<std::wstring>& names, std::vector<const Step*>* steps,
                std::wstring* unknown) {
  for (const std::wstring& name : names) {
    if (Named(name) == nullptr) {
      *unknown = name;
      return false;
    }
  }
  const auto named = [&names](const Step& step) {
    return std::find(names.begin(), names.end(), step.name) != names.end();
  };
  const bool loading =
      std::any_of(std::begin(kSteps), std::end(kSteps),
                  [&named](const Step& step) { return named(step) && step.loads; });
  steps->clear();
  for (const Step& step : kSteps) {
    if (named(step) || (loading && step.name == std::wstring(kLoadStep))) steps->push_back(&step);
  }
  return true;
}

std::wstring StepList() {
  constexpr std::size_t kNameColumn = 22;
  constexpr std::size_t kWidth = 79;
  std::wstring list;
  int level = 0;
  for (const Step& step : kSteps) {
    if (step.level != level) {
      level = step.level;
      list += L"level " + std::to_wstring(level) + (level == 1 ? L"" : L", adding") + L":\n";
    }
    // The name, then what it checks in words wrapped beside it.
    std::wstring line = L"  " + std::wstring(step.name);
    line.resize(std::max(line.size() + 1, kNameColumn), L' ');
    const std::wstring checks = step.checks;
    std::size_t at = 0;
    while (at < checks.size()) {
      std::size_t end = checks.find(L' ', at);
      if (end == std::wstring::npos) end = checks.size();
      const std::wstring word = checks.substr(at, end - at);
      if (line.size() + word.size() > kWidth && line.size() > kNameColumn) {
        line.pop_back();  // the space after the last word
        list += line + L"\n";
        line.assign(kNameColumn, L' ');
      }
      line += word + L" ";
      at = end + 1;
    }
    while (!line.empty() && line.back() == L' ') line.pop_back();
    list += line + L"\n";
  }
  return list;
}

int CheckStep(const std::wstring& step, const std::wstring& path, std::uint32_t seed,
              const std::wstring& requests) {
  const Step* found = Named(step);
  if (found == nullptr) return kUsage;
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
  found->run({path, loaded.module.get(), plugin, seed, requests}, report);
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
