// check's results for a CI, as JSON and as JUnit XML. Once the options that
// name the files are read, whatever was at those paths is removed, and every
// outcome writes them: a finished run, a plugin that cannot be checked, a
// refused command line. Both stay valid whatever text the plugin gave.
#pragma once

#include <string>

#include "tools/plughost/reports/result_text.h"

namespace plughost {

// Removes what an earlier run left at `path`; false, having said why, when
// it cannot be removed.
bool RemoveEarlierResult(const std::wstring& path);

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
