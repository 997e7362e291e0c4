/*
 * Holds the one ordered table of check's steps and answers questions from it: a step by name, the
 * steps of a level, the steps of a list of names, and the whole table as wrapped text. Selections
 * are pointers into kSteps, which is never changed, so they stay valid while the program runs, and
 * they come out in the table's order whatever the caller's. kSteps is filled during static
 * initialization, so another file's static initializer must not rely on it.
 */
#include "tools/plughost/run/step_table.h"

#include <algorithm>
#include <cwchar>
#include <string>

namespace plughost {
namespace {

// Each runs in a worker of its own, in this order.
const std::vector<Step> kSteps = {
    {1, L"image", false,
     L"read from the file: exactly five undecorated exports with ordinals 1-5 in alphabetical "
     L"order, OnLoad and OnUnload at one address, imports only from system DLLs, none that wait "
     L"for someone to answer a window (warns), ASLR and DEP (warns)"},
    {1, kLoadStep, true, L"the DLL loads, its DllMain returning within {load seconds} s"},
    {1, L"calling convention", true,
     L"at 32 bits, each export cdecl: the caller's stack pointer unchanged after each call"},
    {1, L"description", true,
     L"Info's seven items: a version of the shape 00.00.0000 that the version resource agrees "
     L"with, and codes of the shapes 000000000 and 000000-000000-000000-000000"},
    {1, L"reply", true, L"a well-formed reply from Action, twice"},
    {2, L"host order", true, L"Window, OnLoad, Action and OnUnload in a host's order"},
    {2, L"call orders", true,
     L"orders of the five calls a host should survive, and orders made from the seed"},
    {2, L"edge requests", true, L"null, empty and edge requests, each answered well-formed"},
    {2, L"hostile requests", true,
     L"hostile requests and ones made from the seed, each answered well-formed"},
    {2, L"own requests", true,
     L"with --requests, each *.request file of the folder (the plugin's own requests, UTF-8) "
     L"sent twice and answered well-formed",
     true},
    {2, L"request sizes", true,
     L"requests of 1 to 50,000 items and up to 16 MiB, each answered well-formed within {call cpu "
     L"seconds} s of "
     L"CPU, then {calls in a row} calls in a row"},
    {2, L"same description", true, L"Info alike on every call"},
    {2, L"host threads", true,
     L"threads of the host's started and ended while the plugin is loaded, and Action from "
     L"threads it never saw in OnLoad"},
    {2, L"unload", false,
     L"after OnUnload and FreeLibrary, no thread of the plugin's, nothing it registered with the "
     L"system, and nothing that calls into it"},
    {3, L"threads", true,
     L"Info and Action from 8 threads entering the plugin together, each reply as the same "
     L"request's alone"},
    {3, L"long run", true, L"{long run calls} calls over every shape of request"},
    {3, L"leaks", true,
     L"leaks per call (heap bytes to the byte, private bytes, handles) for each kind of request "
     L"and Info, from one thread and from fresh threads"},
    {3, L"load and unload", false, L"100 load-unload cycles: handles and private bytes"},
};

// "30" or "2.5".
std::wstring Duration(double seconds) {
  wchar_t text[32];
  std::swprintf(text, 32, L"%.1f", seconds);
  return text;
}

// A number as the steps' text writes it: "20,000", "2.5".
std::wstring Number(double value) {
  // A whole value skips Duration, which always writes one decimal: 5 gives "5", not "5.0", while
  // 2.5 gives "2.5".
  if (value != static_cast<long long>(value)) return Duration(value);
  std::wstring digits = std::to_wstring(static_cast<long long>(value));
  if (digits.size() > 4) {
    // Commas go in from the right, so the positions still to come do not shift: 1234567 becomes
    // "1234,567", then "1,234,567". Stopping at 3 keeps a comma from landing in front of the first
    // digit, and four digits stay ungrouped.
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, L",");
  }
  return digits;
}

}  // namespace

const std::vector<Step>& AllSteps() { return kSteps; }

const Step* StepNamed(const std::wstring& name) {
  const auto found = std::find_if(kSteps.begin(), kSteps.end(),
                                  [&name](const Step& step) { return name == step.name; });
  return found == kSteps.end() ? nullptr : &*found;
}

std::wstring StepChecks(const Step& step) {
  std::wstring text = step.checks;
  for (const StepLimit& limit : kStepLimits) {
    const std::wstring name = L"{" + std::wstring(limit.name) + L"}";
    // Each search starts again from the front, which ends because Number writes no braces. "{long
    // run calls} calls" becomes "20,000 calls"; a name in braces that is not in kStepLimits stays
    // in the text as it is.
    for (std::size_t at; (at = text.find(name)) != std::wstring::npos;) {
      text.replace(at, name.size(), Number(limit.value));
    }
  }
  return text;
}

// Levels add up: level 1 gives its own five steps, and level 2 gives those and its own. "own
// requests" is left out unless `withOwnRequests` is set, even when its level is reached.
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
  // All names are checked before `steps` is touched, so on false the caller's list is as it was.
  for (const std::wstring& name : names) {
    if (StepNamed(name) == nullptr) {
      *unknown = name;
      return false;
    }
  }
  const auto named = [&names](const Step& step) {
    return std::find(names.begin(), names.end(), step.name) != names.end();
  };
  // One named step that needs the plugin is enough to bring in the load step. "unload" alone does
  // not, since its `loads` is false.
  const bool loading = std::any_of(kSteps.begin(), kSteps.end(), [&named](const Step& step) {
    return named(step) && step.loads;
  });
  steps->clear();
  // Walking the table and not `names` gives the running order and drops duplicates: "reply",
  // "image", "reply" gives image, load, reply. No names at all give an empty list and true.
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
    // A heading is written whenever the level changes, so the steps of a level must stand together
    // in kSteps or its heading would appear twice.
    if (step.level != level) {
      level = step.level;
      list += L"level " + std::to_wstring(level) + (level == 1 ? L"" : L", adding") + L":\n";
    }
    // The name, then what it checks in words wrapped beside it.
    std::wstring line = L"  " + std::wstring(step.name);
    // Pads the name to column 22, or by one space when it is longer, so that name and text never
    // touch.
    line.resize(std::max(line.size() + 1, kNameColumn), L' ');
    const std::wstring checks = StepChecks(step);
    std::size_t at = 0;
    while (at < checks.size()) {
      std::size_t end = checks.find(L' ', at);
      if (end == std::wstring::npos) end = checks.size();
      const std::wstring word = checks.substr(at, end - at);
      // The line already ends in a space, so the sum is its exact width with the word added, and
      // 79 still fits. The second test keeps a word too long for the column from leaving an empty
      // line before it.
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

}  // namespace plughost
