// A DLL's export table matched with the interface's (tools/host/export_list.h):
// which exports are there, which are decorated or extra, and whether the
// ordinals are in order. Portable: it reads only what the PE reader gave.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "tools/host/export_list.h"
#include "tools/host/pe_image.h"

namespace plughost {

struct ExportMatch {
  // Each export of the interface as found, by its exact name or decorated.
  std::array<const packplug::ImageExport*, packplug::kExports.size()> found{};
  std::vector<std::wstring> missing;    // "Info"
  std::vector<std::wstring> decorated;  // "Action as _Action@16 (stdcall-style)"
  std::vector<std::wstring> extras;     // "Extra", "@9 (by ordinal only)"
  std::vector<std::wstring> ordinals;   // "Action @1", for each found
  bool inOrder = true;                  // each found at its own ordinal
};

// `exports` must outlive the match, which points into it.
ExportMatch MatchExports(const std::vector<packplug::ImageExport>& exports);

// "Action @1, Info @2, ...", as the interface has them.
std::wstring ExpectedExports();

}  // namespace plughost
