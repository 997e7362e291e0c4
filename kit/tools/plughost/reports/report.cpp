#include "tools/plughost/reports/report.h"

#include "tools/plughost/channel/channel.h"

namespace plughost {

void Reporter::Report(Outcome outcome, const std::wstring& what) {
  failed_ = failed_ || outcome == Outcome::kFail;
  channel::Result(outcome, what);
}

}  // namespace plughost
