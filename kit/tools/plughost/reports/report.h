// A check's lines, as a step reports them: to whatever the process that runs
// the step puts them (a worker, on its channel: worker/worker_child.cpp).
#pragma once

#include <string>

#include "tools/plughost/reports/outcome.h"

namespace plughost {

// Where a check's lines go; until one is set, nowhere.
using ResultSink = void (*)(Outcome outcome, const std::wstring& text);
void SetResultSink(ResultSink sink);

class Reporter {
 public:
  void operator()(bool passed, const std::wstring& what) {
    Report(passed ? Outcome::kOk : Outcome::kFail, what);
  }
  void Warn(const std::wstring& what) { Report(Outcome::kWarn, what); }
  void Report(Outcome outcome, const std::wstring& what);
  bool Failed() const { return failed_; }

 private:
  bool failed_ = false;
};

}  // namespace plughost
