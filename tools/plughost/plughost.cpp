// plughost: calls a plugin the way its host application does.
//
//   plughost info PLUGIN.dll    loads the plugin, calls Info and prints the
//                               seven description items with their meanings
#include <windows.h>
// After windows.h, which it needs.
#include <oleauto.h>

#include <cstdio>
#include <memory>
#include <type_traits>

#include "plugin/plugin_abi.h"
#include "text/host_text.h"
#include "text/packed_list.h"

namespace {

enum ExitCode { kOk = 0, kUsage = 2, kCannotLoad = 3, kMissingExport = 4 };

struct ModuleCloser {
  void operator()(HMODULE module) const { FreeLibrary(module); }
};
using Module = std::unique_ptr<std::remove_pointer_t<HMODULE>, ModuleCloser>;

struct BstrFreer {
  void operator()(BSTR text) const { SysFreeString(text); }
};
using HostString = std::unique_ptr<OLECHAR, BstrFreer>;

const char* const kItemMeanings[7] = {
    "name", "second name", "version", "maker", "description", "number code", "group code",
};

int ShowInfo(const wchar_t* path) {
  Module plugin(LoadLibraryW(path));
  if (!plugin) {
    std::fprintf(stderr, "plughost: cannot load %ls (error %lu)\n", path, GetLastError());
    return kCannotLoad;
  }
  auto info =
      reinterpret_cast<InfoFunction>(reinterpret_cast<void*>(GetProcAddress(plugin.get(), "Info")));
  if (info == nullptr) {
    std::fprintf(stderr, "plughost: %ls has no export named Info\n", path);
    return kMissingExport;
  }
  BSTR slot = nullptr;
  info(&slot);
  const HostString reply(slot);
  const pellomark::UnpackedList items =
      pellomark::UnpackList(pellomark::NarrowFromWide(reply.get()));
  std::printf("%ls: %d items\n", path, static_cast<int>(items.Count()));
  for (int index = 0; index < items.Count() && index < 7; ++index) {
    const pellomark::ByteView item = items.ItemView(index);
    std::printf("  %-12s %.*s\n", kItemMeanings[index], static_cast<int>(item.size), item.data);
  }
  return kOk;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && wcscmp(argv[1], L"info") == 0) return ShowInfo(argv[2]);
  std::fprintf(stderr, "usage: plughost info PLUGIN.dll\n");
  return kUsage;
}
