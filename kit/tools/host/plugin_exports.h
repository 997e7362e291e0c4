// The interface's five exports as a host finds them. Their names and
// ordinals are stated here once; their types are plugin/plugin_abi.h's.
#pragma once

#include <windows.h>

#include <array>

#include "plugin/plugin_abi.h"

namespace packplug {

struct ExportEntry {
  const char* name;
  unsigned ordinal;
};
// In ordinal order, which is alphabetical; OnUnload is bound to OnLoad's
// routine.
inline constexpr std::array<ExportEntry, 5> kExports = {{
    {"Action", 1},
    {"Info", 2},
    {"OnLoad", 3},
    {"OnUnload", 4},
    {"Window", 5},
}};

// The exports of a loaded module, looked up by name; missing ones are null.
struct PluginExports {
  ActionFunction action = nullptr;
  InfoFunction info = nullptr;
  NotificationFunction onLoad = nullptr;
  NotificationFunction onUnload = nullptr;
  WindowFunction window = nullptr;

  static PluginExports Find(HMODULE module) {
    PluginExports exports;
    exports.action = Lookup<ActionFunction>(module, kExports[0].name);
    exports.info = Lookup<InfoFunction>(module, kExports[1].name);
    exports.onLoad = Lookup<NotificationFunction>(module, kExports[2].name);
    exports.onUnload = Lookup<NotificationFunction>(module, kExports[3].name);
    exports.window = Lookup<WindowFunction>(module, kExports[4].name);
    return exports;
  }

  // The first missing export's name, or null when all five are there.
  const char* Missing() const {
    const void* const found[] = {
        reinterpret_cast<const void*>(action), reinterpret_cast<const void*>(info),
        reinterpret_cast<const void*>(onLoad), reinterpret_cast<const void*>(onUnload),
        reinterpret_cast<const void*>(window)};
    for (std::size_t index = 0; index < kExports.size(); ++index) {
      if (found[index] == nullptr) return kExports[index].name;
    }
    return nullptr;
  }

 private:
  template <typename Function>
  static Function Lookup(HMODULE module, const char* name) {
    return module == nullptr
               ? nullptr
               : reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  }
};

}  // namespace packplug
