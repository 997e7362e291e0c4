// Measures the plugin's cost against the work it cannot avoid, side by side
// in one run, and prints each figure as a ratio to its baseline.
//
//   plugin_bench [--request-file FILE] [PLUGIN.dll]  (the plugin beside the program
//                                                   by default)
//
// Each ratio is the median of several rounds in which the measured call and
// its baseline run in turn, so both see the same machine.
#include <windows.h>
// After windows.h, which it needs.
#include <oleauto.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "plugin/identity.h"
#include "plugin/plugin_abi.h"
#include "rights/administrator.h"
#include "text/field_text.h"
#include "tools/host/bstr_slot.h"
#include "tools/host/clock.h"
#include "tools/host/plugin_exports.h"
#include "tools/host/requests.h"

namespace {

template <typename Work>
double SecondsPerCall(int calls, Work work) {
  const double start = packplug::Seconds();
  for (int call = 0; call < calls; ++call) work();
  return (packplug::Seconds() - start) / calls;
}

struct Figure {
  double measured;
  double baseline;
  double Ratio() const { return measured / baseline; }
};

// Median over rounds of each side, the two alternating.
template <typename Measured, typename Baseline>
Figure Compare(int rounds, int calls, Measured measured, Baseline baseline) {
  std::vector<double> a;
  std::vector<double> b;
  for (int round = 0; round < rounds; ++round) {
    a.push_back(SecondsPerCall(calls, measured));
    b.push_back(SecondsPerCall(calls, baseline));
  }
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  return {a[a.size() / 2], b[b.size() / 2]};
}

// The targets are the ones set for a plugin that asks for them
// (--targets): another plugin's figures are shown without a verdict.
bool g_showTargets = false;

void Report(const char* name, const Figure& figure, double target) {
  std::printf("| %s | %.1f us | %.1f us | %.2f |", name, figure.measured * 1e6,
              figure.baseline * 1e6, figure.Ratio());
  if (g_showTargets) {
    std::printf(" <= %.1f | %s |", target, figure.Ratio() <= target ? "met" : "missed");
  }
  std::printf("\n");
}

// What a request of `size` bytes unavoidably costs: its conversion from
// UTF-16, the conversion of the plugin's own reply to it back into a new
// BSTR, and, for a plugin that asks for it, the administrator test. The
// buffers the conversions write into are the host's or reused.
struct Unavoidable {
  std::wstring request;
  std::string narrowRequest;
  std::string narrowReply;
  bool asksAdministrator;

  Unavoidable(std::wstring text, ActionFunction action, bool administrator)
      : request(std::move(text)), asksAdministrator(administrator) {
    // An ANSI code page takes up to two bytes a UTF-16 unit.
    narrowRequest.resize(request.size() * 2 + 1);
    const packplug::OwnedBstr reply =
        packplug::FilledSlot([&](BSTR* slot) { action(0, 0, request.c_str(), slot); });
    const int units = static_cast<int>(SysStringLen(reply.get()));
    narrowReply.resize(static_cast<std::size_t>(units));
    WideCharToMultiByte(CP_ACP, 0, reply.get(), units, narrowReply.data(), units, nullptr, nullptr);
  }
  void operator()() {
    WideCharToMultiByte(CP_THREAD_ACP, 0, request.c_str(), -1, narrowRequest.data(),
                        static_cast<int>(narrowRequest.size()), nullptr, nullptr);
    const int units = static_cast<int>(narrowReply.size());
    BSTR reply = SysAllocStringLen(nullptr, static_cast<UINT>(units));
    MultiByteToWideChar(CP_ACP, 0, narrowReply.data(), units, reply, units);
    SysFreeString(reply);
    if (asksAdministrator) packplug::IsUserAdministrator();
  }
};

}  // namespace

//   plugin_bench [--asks-administrator] [--targets] [--request-file FILE] [PLUGIN.dll]
// With --asks-administrator (a plugin whose every reply uses the flag), the
// administrator test counts as unavoidable work. --targets judges each ratio
// against the targets set for the kit's own plugin. --request-file adds a
// row for the file's request (UTF-8, of any length), sent exactly.
int main(int argc, char** argv) {
  bool asksAdministrator = false;
  bool hasRequestFile = false;
  std::wstring fileRequest;
  for (; argc > 1 && argv[1][0] == '-' && argv[1][1] == '-'; --argc, ++argv) {
    if (std::strcmp(argv[1], "--asks-administrator") == 0) {
      asksAdministrator = true;
    } else if (std::strcmp(argv[1], "--targets") == 0) {
      g_showTargets = true;
    } else if (std::strcmp(argv[1], "--request-file") == 0 && argc > 2) {
      const int units = MultiByteToWideChar(CP_ACP, 0, argv[2], -1, nullptr, 0);
      std::wstring file(static_cast<std::size_t>(units > 0 ? units : 1), L'\0');
      MultiByteToWideChar(CP_ACP, 0, argv[2], -1, file.data(), units);
      file.resize(file.size() - 1);
      if (!packplug::ReadRequestFile(file, &fileRequest)) {
        std::printf("plugin_bench: cannot read the request file %s\n", argv[2]);
        return 2;
      }
      hasRequestFile = true;
      --argc;
      ++argv;
    } else {
      std::printf("plugin_bench: unknown option %s\n", argv[1]);
      return 2;
    }
  }
  const char* path = argc > 1 ? argv[1] : PACKPLUG_MODULE_FILE;
  HMODULE plugin = LoadLibraryA(path);
  if (plugin == nullptr) {
    std::printf("plugin_bench: cannot load %s\n", path);
    return 1;
  }
  const packplug::PluginExports exports = packplug::PluginExports::Find(plugin);
  const ActionFunction action = exports.action;
  const InfoFunction info = exports.info;
  if (action == nullptr || info == nullptr) {
    std::printf("plugin_bench: %s lacks Action or Info\n", path);
    return 1;
  }
  auto callAction = [action](const wchar_t* request) {
    packplug::FilledSlot([&](BSTR* slot) { action(0, 0, request, slot); });
  };

  if (g_showTargets) {
    std::printf("| figure | plugin | baseline | ratio | target | |\n|---|---|---|---|---|---|\n");
  } else {
    std::printf("| figure | plugin | baseline | ratio |\n|---|---|---|---|\n");
  }

  const wchar_t* const smallRequest =
      L"0000000001"
      L"0000000003abc";
  if (asksAdministrator) {
    const Figure small = Compare(
        15, 400, [&] { callAction(smallRequest); }, [] { packplug::IsUserAdministrator(); });
    Report("Action, worked example / administrator check alone", small, 1.2);
  }

  Figure sized[2];
  const std::size_t sizes[2] = {1u << 20, 4u << 20};
  for (int index = 0; index < 2; ++index) {
    Unavoidable unavoidable(packplug::PackedRequest({std::wstring(sizes[index], L'x')}), action,
                            asksAdministrator);
    const std::wstring request = unavoidable.request;
    sized[index] = Compare(
        7, index == 0 ? 20 : 5, [&] { callAction(request.c_str()); }, unavoidable);
    Report(index == 0 ? "Action, 1 MiB argument / unavoidable work"
                      : "Action, 4 MiB argument / unavoidable work",
           sized[index], 1.5);
  }
  Report("Action, 4 MiB / 1 MiB (linear)", {sized[1].measured, sized[0].measured}, 4.4);
  if (hasRequestFile) {
    Unavoidable unavoidable(fileRequest, action, asksAdministrator);
    const std::wstring request = unavoidable.request;
    // About a second of calls a round, whatever the request's size.
    const double once = SecondsPerCall(1, [&] { callAction(request.c_str()); });
    const int calls = std::max(1, std::min(20000, static_cast<int>(0.1 / std::max(once, 1e-7))));
    const Figure figure = Compare(
        7, calls, [&] { callAction(request.c_str()); }, unavoidable);
    const std::string name = "Action, the request file (" + std::to_string(request.size()) +
                             " characters) / unavoidable work";
    Report(name.c_str(), figure, 1.5);
  }

  constexpr int kDescriptionBytes = PACKPLUG_DESCRIPTION_BYTES;
  const std::string description(kDescriptionBytes, 'd');
  const Figure infoFigure = Compare(
      15, 20000, [&] { packplug::FilledSlot(info); },
      [&] {
        BSTR copy = SysAllocStringLen(nullptr, kDescriptionBytes);
        MultiByteToWideChar(CP_ACP, 0, description.data(), kDescriptionBytes, copy,
                            kDescriptionBytes);
        SysFreeString(copy);
      });
  Report("Info / one conversion of its packed description into a new BSTR", infoFigure, 2.0);

  // What touching fresh memory costs here: the first fill of 4 MiB newly
  // committed by the system (not reused by the heap), the median of a few,
  // for the explanation beside the table.
  std::vector<double> fills;
  for (int round = 0; round < 7; ++round) {
    void* fresh = VirtualAlloc(nullptr, 4u << 20, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (fresh == nullptr) break;
    const double start = packplug::Seconds();
    std::memset(fresh, round + 1, 4u << 20);
    fills.push_back(packplug::Seconds() - start);
    VirtualFree(fresh, 0, MEM_RELEASE);
  }
  std::sort(fills.begin(), fills.end());
  // Small calls a second, the figure a host's busy loop sees.
  const double perCall = SecondsPerCall(20000, [&] { callAction(smallRequest); });
  std::printf("small-action-calls-per-second %.0f\n", 1.0 / perCall);
  if (!fills.empty()) std::printf("fresh-4MiB-first-fill-ms %.1f\n", fills[fills.size() / 2] * 1e3);
  FreeLibrary(plugin);
  return 0;
}
