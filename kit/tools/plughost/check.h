// plughost check and bench: a plugin put through what hosts do to it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plughost {

struct CheckOptions {
  int level = 1;
  double timeout = 60;  // seconds a call, or a run of calls, may take
  std::uint32_t seed = 0;
  std::wstring json;   // a file for the results as JSON, or ""
  std::wstring junit;  // likewise as JUnit XML
};

// The parent's side of check: runs each step of the level in a worker and
// prints one line a check (ok, warn or FAIL), then "N passed, M failed" (and
// ", K warnings" when some warned). Exit code: 0; 1 when a check failed;
// kFault when a call crashed, kHang when one never returned, kEnded when the
// plugin ended its worker; or the load error's code when the plugin cannot be
// checked at all. `path` is the full path, `shown` the plugin as named.
int Check(const std::wstring& path, const std::wstring& shown, const CheckOptions& options);

// A worker's side: one step of check, one line a check.
int CheckStep(const std::wstring& step, const std::wstring& path, std::uint32_t seed);

// A worker's side of bench: Info and Action calls a second and latency
// percentiles, from one thread and from several.
int Bench(const std::wstring& path, const std::wstring& shown, const std::wstring& request,
          double seconds);

}  // namespace plughost
