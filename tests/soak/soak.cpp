// Soak: many Action and Info calls across threads, and the DLL loaded and
// unloaded again and again, with every reply checked and the process's
// private bytes compared with where they settled after a warm-up.
//
//   soak ACTION_CALLS INFO_CALLS LOAD_CYCLES
#include <windows.h>
// After windows.h, which they need.
#include <oleauto.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "plugin/identity.h"
#include "plugin/plugin_abi.h"
#include "tests/crash_report.h"
#include "tests/private_bytes.h"
#include "text/field_text.h"

namespace {

constexpr int kThreads = 8;

struct Plugin {
  HMODULE module = nullptr;
  ActionFunction action = nullptr;
  InfoFunction info = nullptr;

  bool Load() {
    module = LoadLibraryW(L"" PELLOMARK_MODULE_FILE);
    if (module == nullptr) return false;
    action =
        reinterpret_cast<ActionFunction>(reinterpret_cast<void*>(GetProcAddress(module, "Action")));
    info = reinterpret_cast<InfoFunction>(reinterpret_cast<void*>(GetProcAddress(module, "Info")));
    return action != nullptr && info != nullptr;
  }
  void Unload() {
    FreeLibrary(module);
    module = nullptr;
  }
};

// One Action call with an item of its own, its reply checked.
bool ActionAnswers(const Plugin& plugin, long long call) {
  const std::wstring item = L"call" + std::to_wstring(call);
  const std::wstring field = pellomark::FieldText<wchar_t>(static_cast<std::uint32_t>(item.size()));
  const std::wstring request = L"0000000001" + field + item;
  BSTR reply = nullptr;
  plugin.action(0, 0, request.c_str(), &reply);
  const bool right = reply != nullptr && std::wstring(reply, SysStringLen(reply)) ==
                                             L"0000000002" + field + item + L"00000000011";
  SysFreeString(reply);
  return right;
}

bool InfoAnswers(const Plugin& plugin) {
  BSTR reply = nullptr;
  plugin.info(&reply);
  const bool right = reply != nullptr && SysStringLen(reply) == PELLOMARK_DESCRIPTION_BYTES &&
                     std::wstring(reply, 10) == L"0000000007";
  SysFreeString(reply);
  return right;
}

// Spreads the calls over the threads; counts wrong replies.
long long Spread(const Plugin& plugin, long long actionCalls, long long infoCalls) {
  std::atomic<long long> wrong{0};
  std::vector<std::thread> threads;
  for (int thread = 0; thread < kThreads; ++thread) {
    threads.emplace_back([&, thread] {
      for (long long call = thread; call < actionCalls; call += kThreads) {
        if (!ActionAnswers(plugin, call)) ++wrong;
      }
      for (long long call = thread; call < infoCalls; call += kThreads) {
        if (!InfoAnswers(plugin)) ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  return wrong.load();
}

}  // namespace

int main(int argc, char** argv) {
  pellomark::ReportCrashes();
  const long long actionCalls = argc > 1 ? std::atoll(argv[1]) : 20000;
  const long long infoCalls = argc > 2 ? std::atoll(argv[2]) : 2000;
  const int cycles = argc > 3 ? std::atoi(argv[3]) : 10;

  Plugin plugin;
  if (!plugin.Load()) {
    std::printf("soak: cannot load %s\n", PELLOMARK_MODULE_FILE);
    return 1;
  }
  long long wrong = Spread(plugin, 2000, 2000);  // warm-up: threads, heaps, caches
  const std::size_t settled = pellomark::PrivateBytes();

  wrong += Spread(plugin, actionCalls, infoCalls);
  plugin.Unload();
  for (int cycle = 0; cycle < cycles; ++cycle) {
    if (!plugin.Load()) {
      std::printf("soak: cannot load %s again\n", PELLOMARK_MODULE_FILE);
      return 1;
    }
    for (int call = 0; call < 10; ++call) {
      if (!ActionAnswers(plugin, call) || !InfoAnswers(plugin)) ++wrong;
    }
    plugin.Unload();
  }
  const std::size_t after = pellomark::PrivateBytes();

  const long long grown = static_cast<long long>(after) - static_cast<long long>(settled);
  std::printf(
      "soak: %lld Action and %lld Info calls over %d threads, %d load-unload cycles\n"
      "soak: %lld wrong replies; private bytes %zu after warm-up, %zu at the end (%+lld)\n",
      actionCalls, infoCalls, kThreads, cycles, wrong, settled, after, grown);
  const bool passed = wrong == 0 && grown < (1 << 20);
  // The runner requires this last line: a crash or early exit never prints it.
  std::printf("soak: %s\n", passed ? "passed" : "FAILED");
  return passed ? 0 : 1;
}
