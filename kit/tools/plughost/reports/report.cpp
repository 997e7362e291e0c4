/*
 * Remembers in each reporter whether a check has failed, and passes every outcome on to one
 * process-wide sink if set.
 */
#include "tools/plughost/reports/report.h"

#include <atomic>

namespace plughost {
namespace {

std::atomic<ResultSink> g_sink{nullptr};

}  // namespace

void SetResultSink(ResultSink sink) { g_sink = sink; }

void Reporter::Report(Outcome outcome, const std::wstring& what) {
  failed_ = failed_ || outcome == Outcome::kFail;
  if (const ResultSink sink = g_sink) sink(outcome, what);
}

}  // namespace plughost
