// plughost: calls a plugin the way its host application does, for people
// writing plugins with this five-export interface. Run plughost --help.
#include <windows.h>
// After windows.h, which it needs.
#include <oleauto.h>

#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "plugin/plugin_abi.h"
#include "text/host_text.h"
#include "text/packed_list.h"
#include "text/packed_list_check.h"
#include "tools/plughost/console.h"
#include "tools/plughost/plugin_loader.h"

namespace plughost {
namespace {

// The pack example reads as a ten-digit count, 0000000002, then each item as a ten-digit length
// and its text: 0000000003 abc, 0000000001 1. The exit codes listed here have to be kept in step
// with the ExitCode values the commands return.
const wchar_t kHelp[] =
    L"plughost: calls a plugin DLL the way its host application does.\n"
    L"\n"
    L"  plughost info PLUGIN.dll\n"
    L"      Calls Info and prints the seven description items with their meanings.\n"
    L"      example: plughost info pellomark.dll\n"
    L"  plughost action PLUGIN.dll [--window HANDLE] [--raw] [ARG ...]\n"
    L"      Packs the arguments as a request; calls Window, OnLoad, Action and\n"
    L"      OnUnload in the order a host does; prints the reply's items. --window\n"
    L"      passes a window handle (0 by default); --raw also prints the packed\n"
    L"      request and reply.\n"
    L"      example: plughost action pellomark.dll --raw \"first argument\" second\n"
    L"  plughost check PLUGIN.dll\n"
    L"      Checks at run time what a host relies on: the five exports, OnLoad and\n"
    L"      OnUnload at one address, a seven-item description with a version of\n"
    L"      the shape 00.00.0000 and codes of the shapes 000000000 and\n"
    L"      000000-000000-000000-000000, and a well-formed reply from Action.\n"
    L"      example: plughost check myplugin.dll\n"
    L"  plughost pack [ARG ...]\n"
    L"      Prints the arguments as a packed list.\n"
    L"      example: plughost pack abc 1        prints 00000000020000000003abc00000000011\n"
    L"  plughost unpack\n"
    L"      Reads a packed list from standard input and prints its items.\n"
    L"      example: plughost pack abc 1 | plughost unpack\n"
    L"\n"
    L"Exit codes: 0 done, 1 check found problems, 2 usage, 3 no such file,\n"
    L"4 not a DLL, 5 a DLL for the other architecture, 6 cannot be loaded,\n"
    L"7 an export is missing, 8 a reply is not a well-formed packed list.\n";

// Looked up by item position. Check tests the shapes of positions 2, 5 and 6 through its own
// table, so a change of order has to be made in both places.
const wchar_t* const kDescriptionMeanings[7] = {
    L"name", L"second name", L"version", L"maker", L"description", L"number code", L"group code",
};
// Labels for the first two items of an Action reply; PrintItems numbers later ones, so the third
// shows as "item 3".
const wchar_t* const kReplyMeanings[2] = {L"argument", L"admin flag"};

// A BSTR carries its length in front of the characters and comes from the OLE allocator, so it has
// to go back through SysFreeString and not through delete.
struct BstrFreer {
  void operator()(BSTR text) const { SysFreeString(text); }
};
using HostString = std::unique_ptr<OLECHAR, BstrFreer>;

std::wstring FullPath(const std::wstring& path) {
  const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return path;
  std::wstring full(needed, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return path;
  full.resize(length);
  return full;
}

std::wstring Text(pellomark::ByteView bytes) { return FromBytes(bytes.data, bytes.size); }

// The length comes from the BSTR itself, so a zero character inside the text does not cut it
// short. A null BSTR gives an empty string.
std::wstring HostText(BSTR text) {
  return text == nullptr ? std::wstring() : std::wstring(text, SysStringLen(text));
}

// A host's text packed from the arguments, through the project's own writer.
HostString PackArguments(const std::vector<std::wstring>& arguments) {
  // The views collected below point into these strings, so the vector has to be complete before
  // the first view is taken and has to live until PackList has run.
  std::vector<pellomark::NarrowString> narrow;
  for (const std::wstring& argument : arguments) {
    narrow.push_back(pellomark::NarrowFromWide(argument.c_str()));
  }
  std::vector<pellomark::ByteView> items;
  for (const pellomark::NarrowString& item : narrow) items.push_back(item.View());
  return HostString(pellomark::ToHostString(pellomark::PackList(items.data(), items.size())));
}

// A reply read as the plugin's own reader reads it, and checked strictly.
struct Reply {
  pellomark::UnpackedList items;
  pellomark::PackedListCheck check;
};

Reply ReadReply(BSTR text) {
  pellomark::NarrowString narrow = pellomark::NarrowFromWide(text);
  Reply reply;
  // The check has to come first, because the next line moves the text into the item list. Items
  // are filled in even when the check fails, which lets Unpack show what a plugin would read.
  reply.check = pellomark::CheckPackedList(narrow.View());
  reply.items = pellomark::UnpackList(std::move(narrow));
  return reply;
}

std::wstring Malformed(const wchar_t* what, BSTR text, const pellomark::PackedListCheck& check) {
  // A null reply has no byte to point at, so it gets its own sentence. `what` is the subject in
  // both, as in "Info's reply".
  if (text == nullptr) return std::wstring(what) + L" gave no reply (a null BSTR)";
  return std::wstring(what) + L" is not a well-formed packed list: at byte " +
         std::to_wstring(check.offset) + L", " + FromUtf8(check.problem);
}

// `meanings` may be null when `meaningCount` is 0, since it is read only for an index below that
// count.
void PrintItems(const pellomark::UnpackedList& items, const wchar_t* const* meanings,
                int meaningCount) {
  Out(std::to_wstring(items.Count()) + L" items\n");
  // At most 1000 items are listed: for a list of 1500 the last line says that 500 more follow.
  for (int index = 0; index < items.Count() && index < 1000; ++index) {
    std::wstring label =
        index < meaningCount ? meanings[index] : L"item " + std::to_wstring(index + 1);
    // Short labels are padded to 12 columns so that the values line up. The maximum keeps resize
    // from cutting a longer label.
    label.resize(std::max<std::size_t>(label.size(), 12), L' ');
    Out(L"  " + label + L" " + Text(items.ItemView(index)) + L"\n");
  }
  if (items.Count() > 1000) Out(L"  ... and " + std::to_wstring(items.Count() - 1000) + L" more\n");
}

// Prints a reply's items, or says where it is not a well-formed packed list.
int ShowReply(const std::wstring& from, BSTR text, const wchar_t* const* meanings,
              int meaningCount) {
  const Reply reply = ReadReply(text);
  if (!reply.check.wellFormed) {
    Error(L"plughost: " + Malformed((from + L"'s reply").c_str(), text, reply.check) + L"\n");
    return kMalformedReply;
  }
  Out(from + L": ");
  PrintItems(reply.items, meanings, meaningCount);
  return kOk;
}

// Loads the plugin; on failure says why and gives the exit code.
int Load(const std::wstring& path, LoadedPlugin* plugin) {
  *plugin = LoadPlugin(FullPath(path));
  if (plugin->failure != kOk) Error(L"plughost: " + plugin->problem + L"\n");
  // Callers test this result as a condition, so kOk has to remain zero.
  return plugin->failure;
}

int Missing(const std::wstring& path, const char* name) {
  Error(L"plughost: " + path + L" has no export named " + FromUtf8(name) + L"\n");
  return kMissingExport;
}

int Info(const std::wstring& path) {
  LoadedPlugin plugin;
  if (const int failure = Load(path, &plugin)) return failure;
  const auto info = FindExport<InfoFunction>(plugin.module.get(), "Info");
  if (info == nullptr) return Missing(path, "Info");
  // The slot starts as null, so a plugin that leaves it alone is reported as giving no reply.
  // Whatever it does store is owned by `text` and freed here, on the host's side.
  BSTR slot = nullptr;
  info(&slot);
  const HostString text(slot);
  return ShowReply(L"Info", text.get(), kDescriptionMeanings, 7);
}

int Action(const std::vector<std::wstring>& words) {
  std::wstring path;
  std::vector<std::wstring> arguments;
  std::uintptr_t window = 0;
  bool raw = false;
  bool options = true;
  // The first word that is not an option is the plugin and later ones are arguments, so options
  // may stand before, between or after them. After "--" each word is taken literally: "p.dll --
  // --raw" sends --raw to the plugin.
  for (std::size_t at = 0; at < words.size(); ++at) {
    const std::wstring& word = words[at];
    if (options && word == L"--raw") {
      raw = true;
    } else if (options && word == L"--window") {
      // Steps on to the handle's own word, so the loop does not see it again as a path or an
      // argument.
      if (++at == words.size()) {
        Error(L"plughost: --window needs a handle\n");
        return kUsage;
      }
      // Base 0 lets the prefix choose the radix: 16 and 0x10 give the same handle, while 010 is
      // octal and gives 8. Text that is not a number gives 0.
      window = static_cast<std::uintptr_t>(std::wcstoull(words[at].c_str(), nullptr, 0));
    } else if (options && word == L"--") {
      options = false;
    } else if (path.empty()) {
      path = word;
    } else {
      arguments.push_back(word);
    }
  }
  if (path.empty()) {
    Error(L"usage: plughost action PLUGIN.dll [--window HANDLE] [--raw] [ARG ...]\n");
    return kUsage;
  }
  LoadedPlugin plugin;
  if (const int failure = Load(path, &plugin)) return failure;
  HMODULE module = plugin.module.get();
  const auto windowExport = FindExport<WindowFunction>(module, "Window");
  const auto onLoad = FindExport<NotificationFunction>(module, "OnLoad");
  const auto action = FindExport<ActionFunction>(module, "Action");
  const auto onUnload = FindExport<NotificationFunction>(module, "OnUnload");
  // All four exports are tested before the first call, so a plugin that lacks one is not left with
  // OnLoad called and OnUnload never following.
  if (windowExport == nullptr) return Missing(path, "Window");
  if (onLoad == nullptr) return Missing(path, "OnLoad");
  if (action == nullptr) return Missing(path, "Action");
  if (onUnload == nullptr) return Missing(path, "OnUnload");

  const HostString request = PackArguments(arguments);
  windowExport(reinterpret_cast<HWND>(window));
  onLoad(L"");
  BSTR slot = nullptr;
  action(0, 0, request.get(), &slot);
  // The reply is taken over before OnUnload and printed after it, so the plugin sees the host's
  // whole sequence without output in between.
  const HostString text(slot);
  onUnload(L"");
  // The raw texts come before ShowReply, so a malformed reply can still be seen in full next to
  // the error about it.
  if (raw) {
    Out(L"request: " + HostText(request.get()) + L"\n");
    Out(L"reply:   " + HostText(text.get()) + L"\n");
  }
  return ShowReply(L"Action", text.get(), kReplyMeanings, 2);
}

// Whether every character of the text matches the shape, where '0' stands
// for any digit and anything else for itself.
bool HasShape(const std::wstring& text, const std::wstring& shape) {
  if (text.size() != shape.size()) return false;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const bool digit = text[at] >= L'0' && text[at] <= L'9';
    // For the shape 00.00.0000, "12.34.5678" fits, while "1.2.5678" already fails on its length, 8
    // against 10. Only the digits 0 to 9 count, and a shape cannot ask for a literal zero.
    if (shape[at] == L'0' ? !digit : text[at] != shape[at]) return false;
  }
  return true;
}

// Runs in this process and carries on after a failed check, so one run lists as many problems as
// it can reach. A plugin that passes gets 12 checks: five exports, the shared address, three
// shapes, Info's form and item count, and Action's form. A load failure returns its own code
// before any check is counted.
int Check(const std::wstring& path) {
  LoadedPlugin plugin;
  if (const int failure = Load(path, &plugin)) return failure;
  HMODULE module = plugin.module.get();
  int problems = 0;
  int checks = 0;
  auto report = [&](bool passed, const std::wstring& what) {
    ++checks;
    if (!passed) ++problems;
    Out(std::wstring(passed ? L"  ok    " : L"  FAIL  ") + what + L"\n");
  };

  for (const char* name : {"Action", "Info", "OnLoad", "OnUnload", "Window"}) {
    const bool found = GetProcAddress(module, name) != nullptr;
    report(found, L"export " + FromUtf8(name) + (found ? L"" : L" is missing"));
  }
  const FARPROC onLoad = GetProcAddress(module, "OnLoad");
  const FARPROC onUnload = GetProcAddress(module, "OnUnload");
  // Compared only when both exist, since a missing one has already been counted by the loop above.
  if (onLoad != nullptr && onUnload != nullptr) {
    report(onLoad == onUnload, onLoad == onUnload
                                   ? L"OnLoad and OnUnload share one address"
                                   : L"OnLoad and OnUnload are at different addresses");
  }

  if (const auto info = FindExport<InfoFunction>(module, "Info")) {
    BSTR slot = nullptr;
    info(&slot);
    const HostString text(slot);
    const Reply reply = ReadReply(text.get());
    report(reply.check.wellFormed, reply.check.wellFormed
                                       ? L"Info answers a well-formed packed list"
                                       : Malformed(L"Info's reply", text.get(), reply.check));
    // Item positions mean something only in a well-formed list, so the count and the shapes are
    // left out otherwise.
    if (reply.check.wellFormed) {
      const int count = reply.items.Count();
      report(count == 7,
             L"Info has " + std::to_wstring(count) + L" items" + (count == 7 ? L"" : L", not 7"));
      const struct {
        int index;
        const wchar_t* what;
        const wchar_t* shape;
      } shapes[] = {{2, L"version", L"00.00.0000"},
                    {5, L"number code", L"000000000"},
                    {6, L"group code", L"000000-000000-000000-000000"}};
      for (const auto& shape : shapes) {
        // A short list has already failed on its count. With six items, for example, the group
        // code at index 6 is passed over and not read beyond the end.
        if (shape.index >= count) continue;
        const std::wstring value = Text(reply.items.ItemView(shape.index));
        const bool fits = HasShape(value, shape.shape);
        report(fits, std::wstring(shape.what) + L" \"" + value + L"\"" +
                         (fits ? L" has the shape " : L" does not have the shape ") + shape.shape);
      }
    }
  }

  if (const auto action = FindExport<ActionFunction>(module, "Action")) {
    // A single item of 14 characters, so by the format in the help text the request is
    // 00000000010000000014plughost check.
    const HostString request = PackArguments({L"plughost check"});
    BSTR slot = nullptr;
    action(0, 0, request.get(), &slot);
    const HostString text(slot);
    const Reply reply = ReadReply(text.get());
    report(reply.check.wellFormed, reply.check.wellFormed
                                       ? L"Action answers a well-formed packed list"
                                       : Malformed(L"Action's reply", text.get(), reply.check));
  }

  if (problems == 0) {
    Out(L"PASS: " + path + L" meets what a host relies on (" + std::to_wstring(checks) +
        L" checks)\n");
    return kOk;
  }
  Out(L"FAIL: " + std::to_wstring(problems) + L" of " + std::to_wstring(checks) +
      L" checks failed for " + path + L"\n");
  return kCheckFailed;
}

int Pack(const std::vector<std::wstring>& arguments) {
  const HostString packed = PackArguments(arguments);
  // The line break added here is not part of the list; Unpack drops it again when the two commands
  // are piped together.
  Out(HostText(packed.get()) + L"\n");
  return kOk;
}

// The length is passed explicitly, so zero characters in the input reach the check and do not end
// the text early.
HostString ToBstr(const std::wstring& text) {
  return HostString(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
}

int Unpack() {
  // Standard input is taken exactly: a line break may belong to the last
  // item. Only when a final line break is all that makes the text malformed
  // is it dropped, as the one echo adds.
  const std::wstring input = ReadInput();
  HostString host = ToBstr(input);
  Reply reply = ReadReply(host.get());
  // 00000000010000000001a followed by a line break is tried again without it, since the item is
  // one character long. With the length 0000000002 the break belongs to the item and the first
  // reading stands.
  if (!reply.check.wellFormed && !input.empty() && input.back() == L'\n') {
    std::wstring trimmed = input.substr(0, input.size() - 1);
    if (!trimmed.empty() && trimmed.back() == L'\r') trimmed.pop_back();
    HostString trimmedHost = ToBstr(trimmed);
    Reply trimmedReply = ReadReply(trimmedHost.get());
    if (trimmedReply.check.wellFormed) {
      // Text and reply are replaced together, so that they describe the same input. If trimming
      // does not help, both remain the original and the error gives the offset in what was really
      // read.
      host = std::move(trimmedHost);
      reply = std::move(trimmedReply);
    }
  }
  // The items are printed even for malformed input, ahead of the error that explains them.
  PrintItems(reply.items, nullptr, 0);
  if (!reply.check.wellFormed) {
    Error(L"plughost: " + Malformed(L"the input", host.get(), reply.check) +
          L" (items shown as a plugin reads them)\n");
    return kMalformedReply;
  }
  return kOk;
}

int Usage() {
  Error(L"usage: plughost info|action|check|pack|unpack ... (plughost --help for more)\n");
  return kUsage;
}

int Run(const std::vector<std::wstring>& words) {
  if (words.empty()) return Usage();
  const std::wstring& command = words[0];
  const std::vector<std::wstring> rest(words.begin() + 1, words.end());
  if (command == L"--help" || command == L"-h" || command == L"help") {
    Out(kHelp);
    return kOk;
  }
  // A command with the wrong number of words falls through to Usage. Action tests its own words,
  // and pack accepts any number, including none.
  if (command == L"info" && rest.size() == 1) return Info(rest[0]);
  if (command == L"check" && rest.size() == 1) return Check(rest[0]);
  if (command == L"action") return Action(rest);
  if (command == L"pack") return Pack(rest);
  if (command == L"unpack" && rest.empty()) return Unpack();
  return Usage();
}

}  // namespace
}  // namespace plughost

int wmain(int argc, wchar_t** argv) {
  return plughost::Run(std::vector<std::wstring>(argv + 1, argv + argc));
}
