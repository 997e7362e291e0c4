// check's results for a CI, as JSON and as JUnit XML. Once the options that
// name the files are read, whatever was at those paths is removed, and every
// outcome writes them: a finished run, a plugin that cannot be checked, a
// refused command line. Both stay valid whatever text the plugin gave.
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

class ResultFiles {
 public:
  ResultFiles(std::wstring json, std::wstring junit)
      : json_(std::move(json)), junit_(std::move(junit)) {}
  bool Wanted() const { return !json_.empty() || !junit_.empty(); }
  // Removes an earlier run's files, so that a file found there afterwards is
  // this run's. False, having said why, when one cannot be removed.
  bool Clear() const;
  // False, having said why, when a file cannot be written.
  bool Write(const RunRecord& record) const;

 private:
  std::wstring json_;
  std::wstring junit_;
};

}  // namespace plughost
