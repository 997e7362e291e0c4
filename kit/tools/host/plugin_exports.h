// The interface's exports as a host finds them: names, ordinals, the routine
// each is bound to, types and argument words, all from plugin/exports.txt
// (tools/host/export_table.h is made from it).
#pragma once

#include <windows.h>

#include <array>
#include <cstddef>

#include "plugin/plugin_abi.h"
#include "tools/host/export_list.h"
#include "tools/host/export_table.h"
#include "tools/host/proc_address.h"

namespace packplug {

// The pointer type of each export, as plugin/plugin_abi.h declares it.
template <exported::Index>
struct ExportType;
#define PACKPLUG_EXPORT_TYPE(name, ordinal, routine, type, words) \
  template <>                                                     \
  struct ExportType<exported::name> {                             \
    using Function = type;                                        \
  };
PACKPLUG_EACH_EXPORT(PACKPLUG_EXPORT_TYPE)
#undef PACKPLUG_EXPORT_TYPE

// The export found in a loaded module, with its type; null when missing.
template <exported::Index index>
typename ExportType<index>::Function FindExport(HMODULE module) {
  return module == nullptr
             ? nullptr
             : ProcAddress<typename ExportType<index>::Function>(module, kExports[index].name);
}

// The exports of a loaded module, looked up by name; missing ones are null.
static_assert(exported::Count == 5, "PluginExports holds each export of the table");
struct PluginExports {
  ActionFunction action = nullptr;
  InfoFunction info = nullptr;
  NotificationFunction onLoad = nullptr;
  NotificationFunction onUnload = nullptr;
  WindowFunction window = nullptr;

  static PluginExports Find(HMODULE module) {
    PluginExports exports;
    exports.action = FindExport<exported::Action>(module);
    exports.info = FindExport<exported::Info>(module);
    exports.onLoad = FindExport<exported::OnLoad>(module);
    exports.onUnload = FindExport<exported::OnUnload>(module);
    exports.window = FindExport<exported::Window>(module);
    return exports;
  }

  // The first missing export's name, or null when all are there.
  const char* Missing() const {
    std::array<const void*, exported::Count> found{};
    found[exported::Action] = reinterpret_cast<const void*>(action);
    found[exported::Info] = reinterpret_cast<const void*>(info);
    found[exported::OnLoad] = reinterpret_cast<const void*>(onLoad);
    found[exported::OnUnload] = reinterpret_cast<const void*>(onUnload);
    found[exported::Window] = reinterpret_cast<const void*>(window);
    for (std::size_t index = 0; index < kExports.size(); ++index) {
      if (found[index] == nullptr) return kExports[index].name;
    }
    return nullptr;
  }
};

}  // namespace packplug
