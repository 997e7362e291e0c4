// plughost check and bench: a plugin put through what hosts do to it.
#pragma once

#include <string>
#include <vector>

namespace plughost {

// The parent's side of check: runs each step of the level in a worker and
// prints one line a check, then "N passed, M failed". Exit code: 0, 1 when a
// check failed, kFault when a call crashed, kHang when one never returned, or
// the load error's code when the plugin cannot be checked at all.
// `path` is the full path, `shown` the plugin as the user named it.
int Check(const std::wstring& path, const std::wstring& shown, int level, double timeoutSeconds);

// A worker's side: one step of check, one line a check.
int CheckStep(const std::wstring& step, const std::wstring& path);

// A worker's side of bench: Info and Action calls a second and latency
// percentiles, from one thread and from several.
int Bench(const std::wstring& path, const std::wstring& shown, const std::wstring& request,
          double seconds);

}  // namespace plughost
