/*
 * Carries out one info or action command from start to end: it loads the plugin, looks up its
 * exports, makes the calls, then prints the reply. Each stage gives an exit code, and the first
 * that is not kOk ends the command. Problems noted around the calls are reported before the reply
 * is read, so they decide the exit code even when the reply is malformed too.
 */
#include "tools/plughost/call/plugin_commands.h"

#include <algorithm>

#include "text/host_text.h"
#include "tools/plughost/call/call_guard.h"
#include "tools/plughost/call/plugin_loader.h"
#include "tools/plughost/command_line/exit_codes.h"
#include "tools/plughost/reports/console.h"
#include "tools/plughost/reports/unicode_text.h"

namespace plughost {
namespace {

// In the order of Info's items; InfoCalls passes the array's length, 7, along with it.
const wchar_t* const kDescriptionMeanings[7] = {
    L"name", L"second name", L"version", L"maker", L"description", L"number code", L"group code",
};

std::wstring Plural(long long count, const wchar_t* one, const wchar_t* many) {
  return std::to_wstring(count) + L" " + (count == 1 ? one : many);
}

// Prints a reply's items, or says where it is not a well-formed packed list.
int ShowReply(const std::wstring& from, BSTR text, const wchar_t* const* meanings,
              int meaningCount) {
  const CheckedReply reply = ReadReply(text);
  if (!reply.check.wellFormed) {
    Error(L"plughost: " + Malformed(from + L"'s reply", text, reply.check) + L"\n");
    return kMalformedReply;
  }
  Out(from + L": ");
  PrintItems(reply.items, meanings, meaningCount);
  return kOk;
}

// Says what the plugin did wrong around its calls (see call_guard.h); gives
// kLeftStateChanged when there was something, else 0.
int ShowCallProblems() {
  const std::vector<std::wstring> problems = TakeCallProblems();
  for (const std::wstring& problem : problems) Error(L"plughost: " + problem + L"\n");
  return problems.empty() ? kOk : kLeftStateChanged;
}

// Loads the plugin and finds its exports; on failure says why.
int Load(const std::wstring& path, LoadAttempt* plugin) {
  *plugin = LoadPlugin(path);
  if (plugin->failure != kOk) {
    Error(L"plughost: " + plugin->problem + L"\n");
  } else {
    // Needs the mapped module, and must come before the first export is called, so that the
    // plugin's calls already go through the watchers.
    WatchSlotContent(plugin->module.get());
  }
  return plugin->failure;
}

int Missing(const std::wstring& path, const char* name) {
  Error(L"plughost: " + path + L" has no export named " + FromUtf8(name) + L"\n");
  return kMissingExport;
}

}  // namespace

HostString PackArguments(const std::vector<std::wstring>& arguments) {
  std::vector<packplug::NarrowString> narrow;
  for (const std::wstring& argument : arguments) {
    narrow.push_back(packplug::NarrowFromWide(argument.c_str()));
  }
  // The views refer to the strings in `narrow`, so that vector is filled first: growing it could
  // move them.
  std::vector<packplug::ByteView> items;
  for (const packplug::NarrowString& item : narrow) items.push_back(item.View());
  // An empty vector's data() may be null, so the empty list is packed from {}.
  if (items.empty()) return HostString(packplug::ToHostString(packplug::PackList({})));
  return HostString(packplug::ToHostString(packplug::PackList(items.data(), items.size())));
}

void PrintItems(const packplug::UnpackedList& items, const wchar_t* const* meanings,
                int meaningCount) {
  Out(Plural(items.Count() < 0 ? 0 : items.Count(), L"item", L"items") + L"\n");
  // At most 1000 items are printed: for 1200, the last line says 200 more. A negative count is
  // shown as 0 items.
  for (int index = 0; index < items.Count() && index < 1000; ++index) {
    std::wstring label =
        index < meaningCount ? meanings[index] : L"item " + std::to_wstring(index + 1);
    // Pads to 12 columns: "name" gets eight spaces. The max keeps a longer label from being cut.
    label.resize(std::max<std::size_t>(label.size(), 12), L' ');
    Out(L"  " + label + L" " + Text(items.ItemView(index)) + L"\n");
  }
  if (items.Count() > 1000) Out(L"  ... and " + std::to_wstring(items.Count() - 1000) + L" more\n");
}

int InfoCalls(const std::wstring& path, const std::wstring& shown) {
  LoadAttempt plugin;
  // The test relies on kOk being 0.
  if (const int failure = Load(path, &plugin)) return failure;
  const Exports exports(plugin.module.get());
  if (exports.info == nullptr) return Missing(shown, "Info");
  // Declared after `plugin`, so it is destroyed before the module is.
  const HostString text = exports.Info();
  if (const int problems = ShowCallProblems()) return problems;
  return ShowReply(L"Info", text.get(), kDescriptionMeanings, 7);
}

int ActionCalls(const std::wstring& path, const std::wstring& shown, const HostString& request,
                std::uintptr_t window, bool raw) {
  LoadAttempt plugin;
  if (const int failure = Load(path, &plugin)) return failure;
  const Exports exports(plugin.module.get());
  if (const char* missing = exports.Missing()) return Missing(shown, missing);
  exports.Window(window);
  exports.OnLoad();
  const HostString reply = exports.Action(request.get(), L"Action");
  exports.OnUnload();
  // Asked after OnUnload, so that problems from all four calls are gathered.
  if (const int problems = ShowCallProblems()) return problems;
  if (raw) {
    Out(L"request: " + HostText(request.get()) + L"\n");
    Out(L"reply:   " + HostText(reply.get()) + L"\n");
  }
  return ShowReply(L"Action", reply.get(), nullptr, 0);
}

}  // namespace plughost
