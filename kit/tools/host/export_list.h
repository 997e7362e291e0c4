// The interface's exports by name, ordinal and the routine each is bound to,
// from plugin/exports.txt (tools/host/export_table.h is made from it): what a
// reader of a DLL's file compares its export table with, on any system.
#pragma once

#include <array>
#include <cstddef>

#include "tools/host/export_table.h"

namespace packplug {

// An export's place in the table: exported::OnLoad, and so on.
namespace exported {
enum Index : std::size_t {
#define PACKPLUG_EXPORT_INDEX(name, ordinal, routine, type, words) name,
  PACKPLUG_EACH_EXPORT(PACKPLUG_EXPORT_INDEX)
#undef PACKPLUG_EXPORT_INDEX
      Count
};
}  // namespace exported

struct ExportEntry {
  const char* name;
  unsigned ordinal;
  // The routine the name is bound to: its own name, or another export's
  // (OnUnload is OnLoad's).
  exported::Index routine;
  std::size_t argumentWords;
};

// In ordinal order, which is alphabetical.
inline constexpr std::array<ExportEntry, exported::Count> kExports = {{
#define PACKPLUG_EXPORT_ENTRY(name, ordinal, routine, type, words) \
  {#name, ordinal, exported::routine, words},
    PACKPLUG_EACH_EXPORT(PACKPLUG_EXPORT_ENTRY)
#undef PACKPLUG_EXPORT_ENTRY
}};

}  // namespace packplug
