#include "tools/plughost/lifetime_checks.h"

#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <algorithm>
#include <cstddef>
#include <cwchar>
#include <string>
#include <vector>

#include "tools/host/process_memory.h"
#include "tools/plughost/call_guard.h"
#include "tools/plughost/check_requests.h"
#include "tools/plughost/plugin_loader.h"
#include "tools/plughost/worker_child.h"

namespace plughost {
namespace {

// Growth a well-behaved plugin stays far inside. Over 100 load-unload
// cycles:
constexpr DWORD kHandleGrowth = 50;
constexpr std::size_t kPrivateGrowth = 16u << 20;

// One load-unload cycle with a host's calls between; false when it cannot load.
bool Cycle(const std::wstring& path) {
  const LoadAttempt loaded = LoadPlugin(path);
  if (loaded.failure != kOk) return false;
  WatchSlotContent(loaded.module.get());
  const Exports plugin(loaded.module.get());
  if (!plugin.Complete()) return false;
  plugin.Window(0x1234);
  plugin.OnLoad();
  for (int call = 0; call < 10; ++call) {
    plugin.Action(Request(L"cycle " + std::to_wstring(call)).c_str(), L"Action");
    plugin.Info();
  }
  plugin.OnUnload();
  return true;
}

int ThreadCount() {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  int count = 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    count += entry.th32OwnerProcessID == GetCurrentProcessId();
  }
  CloseHandle(snapshot);
  return count;
}

}  // namespace

// The plugin loaded, called in a host's order and unloaded: nothing of it may
// go on running.
void CheckUnload(const Subject& subject, Reporter& report) {
  const int before = ThreadCount();
  {
    const LoadAttempt loaded = LoadPlugin(subject.path);
    if (loaded.failure != kOk) return;
    WatchSlotContent(loaded.module.get());
    const Exports plugin(loaded.module.get());
    if (!plugin.Complete()) return;
    plugin.Window(0x1234);
    plugin.OnLoad();
    plugin.Action(Request(L"before unloading").c_str(), L"Action");
    plugin.OnUnload();
  }
  Calling(L"waiting after the plugin was unloaded", false);
  int after = ThreadCount();
  for (int wait = 0; wait < 20 && after > before; ++wait) {
    Sleep(100);
    after = ThreadCount();
  }
  report(after <= before, after <= before
                              ? L"no thread of the plugin's runs after OnUnload and FreeLibrary"
                              : std::to_wstring(after - before) +
                                    L" thread(s) the plugin started still run after OnUnload and "
                                    L"FreeLibrary");
}

void CheckLoadAndUnload(const Subject& subject, Reporter& report) {
  const std::wstring& path = subject.path;
  for (int warmUp = 0; warmUp < 3; ++warmUp) {
    if (!Cycle(path)) {
      report(false, L"100 load-unload cycles: the plugin cannot be loaded with all five exports");
      return;
    }
  }
  Calling(L"100 load-unload cycles", false);
  const DWORD handlesBefore = packplug::HandleCount();
  const std::size_t bytesBefore = packplug::PrivateBytes();
  for (int cycle = 0; cycle < 100; ++cycle) Cycle(path);
  const DWORD handlesAfter = packplug::HandleCount();
  const std::size_t bytesAfter = packplug::PrivateBytes();
  const long long handleGrowth = static_cast<long long>(handlesAfter) - handlesBefore;
  const long long byteGrowth =
      static_cast<long long>(bytesAfter) - static_cast<long long>(bytesBefore);
  report(handleGrowth <= kHandleGrowth,
         L"100 load-unload cycles with 20 calls each: handles grew by " +
             std::to_wstring(handleGrowth) +
             (handleGrowth <= kHandleGrowth
                  ? L""
                  : L", past the limit of " + std::to_wstring(kHandleGrowth)));
  report(byteGrowth <= static_cast<long long>(kPrivateGrowth),
         L"100 load-unload cycles: private bytes grew by " + std::to_wstring(byteGrowth / 1024) +
             L" KiB" +
             (byteGrowth <= static_cast<long long>(kPrivateGrowth)
                  ? L""
                  : L", past the limit of " + std::to_wstring(kPrivateGrowth / 1024) + L" KiB"));
}

}  // namespace plughost
