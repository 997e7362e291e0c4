// A check's lines, as a step in a worker reports them on its channel.
#pragma once

#include <string>

#include "tools/plughost/channel/channel_records.h"

namespace plughost {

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
