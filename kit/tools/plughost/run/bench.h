// plughost bench, run in a worker: Info and Action calls a second and latency
// percentiles, from one thread and from several.
#pragma once

#include <string>

namespace plughost {

int Bench(const std::wstring& path, const std::wstring& shown, const std::wstring& request,
          double seconds);

}  // namespace plughost
