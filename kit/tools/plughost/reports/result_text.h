// check's results as the text of its result files, JSON and JUnit XML:
// valid whatever text the plugin gave. Portable: the native tests parse both
// back with real parsers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plughost {

enum class Verdict { kPassed, kWarned, kFailed, kNotRun };

struct Finding {
  std::wstring step;
  Verdict verdict = Verdict::kPassed;
  std::wstring text;
};

struct RunRecord {
  std::wstring plugin;  // as named on the command line
  int level = 1;
  // The steps run when they were named (check --step), else empty: the level's.
  std::vector<std::wstring> steps;
  std::uint32_t seed = 0;
  std::vector<Finding> findings;
  int exitCode = 0;
  // Why the plugin could not be checked at all, or "".
  std::wstring problem;
};

// What the record is of, as the summary and the JUnit suite name it: "level
// 3", or "steps load, leaks".
std::wstring RunName(const RunRecord& record);

std::wstring JsonText(const RunRecord& record);
std::wstring JunitText(const RunRecord& record);

}  // namespace plughost
