// plughost: calls a plugin the way its host application does.
//
//   plughost info PLUGIN.dll            loads the plugin, calls Info and prints
//                                       the seven items with their meanings
//   plughost action PLUGIN.dll [ARG...] packs the arguments as a request, calls
//                                       Window, OnLoad, Action and OnUnload as a
//                                       host does, and prints the reply's items
#include <windows.h>
// After windows.h, which it needs.
#include <oleauto.h>

#include <cstdio>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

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

template <typename Function>
Function Find(HMODULE plugin, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(plugin, name)));
}

// Loads a plugin, or says why it cannot.
Module Load(const wchar_t* path) {
  Module plugin(LoadLibraryW(path));
  if (!plugin)
    std::fprintf(stderr, "plughost: cannot load %ls (error %lu)\n", path, GetLastError());
  return plugin;
}

int MissingExport(const wchar_t* path, const char* name) {
  std::fprintf(stderr, "plughost: %ls has no export named %s\n", path, name);
  return kMissingExport;
}

// Prints the items of a packed reply, each with its meaning when known.
void PrintItems(BSTR reply, const char* const* meanings, int meaningCount) {
  const pellomark::UnpackedList items = pellomark::UnpackList(pellomark::NarrowFromWide(reply));
  std::printf("%d items\n", static_cast<int>(items.Count()));
  for (int index = 0; index < items.Count() && index < 100; ++index) {
    const pellomark::ByteView item = items.ItemView(index);
    const std::string label =
        index < meaningCount ? meanings[index] : "item " + std::to_string(index + 1);
    std::printf("  %-12s %.*s\n", label.c_str(), static_cast<int>(item.size), item.data);
  }
}

int ShowInfo(const wchar_t* path) {
  const Module plugin = Load(path);
  if (!plugin) return kCannotLoad;
  const auto info = Find<InfoFunction>(plugin.get(), "Info");
  if (info == nullptr) return MissingExport(path, "Info");
  BSTR slot = nullptr;
  info(&slot);
  const HostString reply(slot);
  std::printf("Info: ");
  PrintItems(reply.get(), kItemMeanings, 7);
  return kOk;
}

const char* const kReplyMeanings[2] = {"argument", "admin flag"};

int RunAction(const wchar_t* path, int argumentCount, wchar_t** arguments) {
  const Module plugin = Load(path);
  if (!plugin) return kCannotLoad;
  const auto window = Find<WindowFunction>(plugin.get(), "Window");
  const auto onLoad = Find<NotificationFunction>(plugin.get(), "OnLoad");
  const auto action = Find<ActionFunction>(plugin.get(), "Action");
  const auto onUnload = Find<NotificationFunction>(plugin.get(), "OnUnload");
  if (window == nullptr) return MissingExport(path, "Window");
  if (onLoad == nullptr) return MissingExport(path, "OnLoad");
  if (action == nullptr) return MissingExport(path, "Action");
  if (onUnload == nullptr) return MissingExport(path, "OnUnload");

  std::vector<pellomark::NarrowString> narrow;
  for (int index = 0; index < argumentCount; ++index) {
    narrow.push_back(pellomark::NarrowFromWide(arguments[index]));
  }
  std::vector<pellomark::ByteView> items;
  for (const pellomark::NarrowString& item : narrow) items.push_back(item.View());
  const HostString request(
      pellomark::ToHostString(pellomark::PackList(items.data(), items.size())));

  window(GetConsoleWindow());
  onLoad(L"");
  BSTR slot = nullptr;
  action(0, 0, request.get(), &slot);
  const HostString reply(slot);
  onUnload(L"");
  std::printf("Action: ");
  PrintItems(reply.get(), kReplyMeanings, 2);
  return kOk;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && wcscmp(argv[1], L"info") == 0) return ShowInfo(argv[2]);
  if (argc >= 3 && wcscmp(argv[1], L"action") == 0) return RunAction(argv[2], argc - 3, argv + 3);
  std::fprintf(stderr,
               "usage: plughost info PLUGIN.dll\n"
               "       plughost action PLUGIN.dll [ARG ...]\n");
  return kUsage;
}
