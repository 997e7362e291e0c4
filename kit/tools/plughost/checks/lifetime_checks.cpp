#include "tools/plughost/checks/lifetime_checks.h"

#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cwchar>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tools/host/proc_address.h"
#include "tools/host/process_memory.h"
#include "tools/plughost/call/call_guard.h"
#include "tools/plughost/call/call_hooks.h"
#include "tools/plughost/call/owned_window.h"
#include "tools/plughost/call/plugin_loader.h"
#include "tools/plughost/checks/check_requests.h"
#include "tools/plughost/registrations/plugin_registrations.h"
#include "tools/plughost/registrations/unload_probes.h"
#include "tools/plughost/worker/owned_handle.h"

namespace plughost {
namespace {

// Growth a well-behaved plugin stays far inside. Over 100 load-unload
// cycles:
constexpr DWORD kHandleGrowth = 50;
constexpr std::size_t kPrivateGrowth = 16u << 20;
// Threads of the host's started and ended while the plugin is loaded: rounds
// of threads at once that call nothing, then threads that call Action.
constexpr int kIdleRounds = 3;
constexpr int kIdleThreads = 4;
constexpr int kCallingThreads = 4;

// One load-unload cycle with a host's calls between; false when it cannot load.
bool Cycle(const std::wstring& path, const OwnedWindow& window) {
  const LoadAttempt loaded = LoadPlugin(path);
  if (loaded.failure != kOk) return false;
  WatchSlotContent(loaded.module.get());
  const Exports plugin(loaded.module.get());
  if (!plugin.Complete()) return false;
  plugin.Window(window.Value());
  plugin.OnLoad();
  for (int call = 0; call < 10; ++call) {
    plugin.Action(Request(L"cycle " + std::to_wstring(call)).c_str(), L"Action");
    plugin.Info();
  }
  plugin.OnUnload();
  window.Pump();
  return true;
}

// Where a thread started: a thread of the system's thread pool or timer
// queue starts in the system's own code.
bool StartsInSystem(DWORD threadId) {
  using QueryThread = LONG(WINAPI*)(HANDLE, int, PVOID, ULONG, PULONG);
  constexpr int kWin32StartAddress = 9;
  static const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  static const auto query = packplug::ProcAddress<QueryThread>(ntdll, "NtQueryInformationThread");
  if (query == nullptr) return false;
  const OwnedHandle thread(OpenThread(THREAD_QUERY_INFORMATION, FALSE, threadId));
  if (thread == nullptr) return false;
  void* start = nullptr;
  if (query(thread.get(), kWin32StartAddress, &start, sizeof start, nullptr) != 0) return false;
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCWSTR>(start), &module)) {
    return false;
  }
  return module == ntdll || module == GetModuleHandleW(L"kernel32.dll") ||
         module == GetModuleHandleW(L"kernelbase.dll");
}

std::vector<DWORD> ThreadIds() {
  std::vector<DWORD> ids;
  const OwnedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  if (snapshot.get() == INVALID_HANDLE_VALUE) return ids;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot.get(), &entry); more;
       more = Thread32Next(snapshot.get(), &entry)) {
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ids.push_back(entry.th32ThreadID);
  }
  return ids;
}

// Threads running now that did not before, less the system's pool threads,
// which a timer or work item of the plugin's may have started and which
// outlive it by design.
int ThreadsSince(const std::vector<DWORD>& before) {
  int count = 0;
  for (const DWORD id : ThreadIds()) {
    count += std::find(before.begin(), before.end(), id) == before.end() && !StartsInSystem(id);
  }
  return count;
}

// The host's threads of CheckHostThreads, by id, and which have run their
// routine: a fault on one before its routine ran is in DLL_THREAD_ATTACH,
// after it, in DLL_THREAD_DETACH. The system's loader may swallow a fault in
// DllMain (Wine's does), so it is noted as it is raised.
std::mutex g_hostThreadsLock;
std::vector<DWORD> g_hostThreads;
std::vector<DWORD> g_hostThreadsDone;
std::vector<std::wstring> g_hostThreadFaults;

LONG WINAPI NoteHostThreadFault(EXCEPTION_POINTERS* exception) {
  const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
  if ((record.ExceptionCode & 0xC0000000u) != 0xC0000000u) return EXCEPTION_CONTINUE_SEARCH;
  const DWORD self = GetCurrentThreadId();
  std::lock_guard<std::mutex> hold(g_hostThreadsLock);
  if (std::find(g_hostThreads.begin(), g_hostThreads.end(), self) == g_hostThreads.end()) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  const bool detaching = std::find(g_hostThreadsDone.begin(), g_hostThreadsDone.end(), self) !=
                         g_hostThreadsDone.end();
  wchar_t code[16];
  std::swprintf(code, 16, L"0x%08lX", static_cast<unsigned long>(record.ExceptionCode));
  const std::wstring line =
      std::wstring(L"the plugin crashed when a thread of the host's, started after OnLoad, ") +
      (detaching ? L"ended (DLL_THREAD_DETACH)" : L"started (DLL_THREAD_ATTACH)") +
      L": exception " + code + L" at " +
      (InWatchedImage(record.ExceptionAddress) ? WatchedAddress(record.ExceptionAddress)
                                               : L"an address outside the plugin");
  if (std::find(g_hostThreadFaults.begin(), g_hostThreadFaults.end(), line) ==
      g_hostThreadFaults.end()) {
    g_hostThreadFaults.push_back(line);
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

DWORD WINAPI IdleHostThread(void*) {
  CallFromThisThread();
  std::lock_guard<std::mutex> hold(g_hostThreadsLock);
  g_hostThreadsDone.push_back(GetCurrentThreadId());
  return 0;
}

// Starts `count` threads at once that call nothing, and waits for them to
// end; the ids are known before each runs.
void RunIdleHostThreads(int count) {
  std::vector<OwnedHandle> threads;
  for (int index = 0; index < count; ++index) {
    DWORD id = 0;
    OwnedHandle thread(CreateThread(nullptr, 0, &IdleHostThread, nullptr, CREATE_SUSPENDED, &id));
    if (thread == nullptr) continue;
    {
      std::lock_guard<std::mutex> hold(g_hostThreadsLock);
      g_hostThreads.push_back(id);
    }
    threads.push_back(std::move(thread));
  }
  for (const OwnedHandle& thread : threads) ResumeThread(thread.get());
  for (const OwnedHandle& thread : threads) WaitForSingleObject(thread.get(), INFINITE);
}

}  // namespace

// The plugin loaded, called in a host's order and unloaded: nothing of it may
// go on running, and nothing it registered with the system may call into
// where its code was.
void CheckUnload(const Subject& subject, Reporter& report) {
  const OwnedWindow window;
  const std::vector<DWORD> before = ThreadIds();
  std::optional<UnloadedCodeCatcher> catcher;
  {
    const LoadAttempt loaded = LoadPlugin(subject.path);
    if (loaded.failure != kOk) return;
    WatchSlotContent(loaded.module.get());
    WatchRegistrations(loaded.module.get());
    const Exports plugin(loaded.module.get());
    if (!plugin.Complete()) return;
    plugin.Window(window.Value());
    plugin.OnLoad();
    plugin.Action(Request(L"before unloading").c_str(), L"Action");
    window.Pump();
    plugin.OnUnload();
    window.Pump();
    Calling(L"unloading the plugin (FreeLibrary)", false);
    // Made last, so that it sees an exception before any handler the plugin
    // left behind.
    catcher.emplace();
  }
  Calling(L"waiting after the plugin was unloaded", false);
  int after = ThreadsSince(before);
  for (int wait = 0; wait < 20 && after > 0; ++wait) {
    Sleep(100);
    after = ThreadsSince(before);
  }
  report(after == 0, after == 0 ? L"no thread of the plugin's runs after OnUnload and FreeLibrary"
                                : std::to_wstring(after) +
                                      L" thread(s) the plugin started still run after OnUnload and "
                                      L"FreeLibrary");
  const auto procedure = reinterpret_cast<const void*>(window.Procedure());
  const bool ownProcedure = window.HasOwnProcedure() || !InWatchedImage(procedure);
  if (!ownProcedure) {
    report(false, L"the host's window's procedure is still the plugin's (at " +
                      WatchedAddress(procedure) +
                      L") after OnUnload and FreeLibrary: it subclassed the window and never put "
                      L"the host's procedure back");
  }
  const std::vector<std::wstring> left = RegistrationsLeft(window.Handle());
  for (const std::wstring& line : left) report(false, line);
  if (left.empty() && ownProcedure) {
    report(true,
           L"nothing the plugin registered with the system (exception handlers, timers, "
           L"thread-pool objects, waits, hooks, window procedures and classes, fiber-local "
           L"callbacks, console handlers) is left after OnUnload and FreeLibrary");
  }
  if (catcher->Probe(window, [&report](const std::wstring& line) { report(false, line); }) == 0) {
    report(true,
           L"after OnUnload and FreeLibrary, an exception, the host window's messages, its "
           L"thread's messages for a while and a new thread call nothing of the plugin's");
  }
}

// Threads of the host's, started and ended while the plugin is loaded: each
// reaches its DllMain (DLL_THREAD_ATTACH, DLL_THREAD_DETACH), and some call
// Action, from threads the plugin never saw in OnLoad.
void CheckHostThreads(const Subject& subject, Reporter& report) {
  const Exports& plugin = subject.plugin;
  if (!plugin.Complete()) return;
  const OwnedWindow window;
  plugin.Window(window.Value());
  plugin.OnLoad();
  const std::wstring request = Request(L"from a host thread");
  const std::wstring expected =
      HostText(plugin.Action(request.c_str(), L"Action with a request").get());
  Calling(
      L"starting and ending threads of the host's that call nothing, while the plugin is "
      L"loaded (its DllMain sees them attach and detach)",
      false);
  {
    WatchRegistrations(subject.module);  // for the image's range and name
    const PVOID watch = AddVectoredExceptionHandler(1, &NoteHostThreadFault);
    for (int round = 0; round < kIdleRounds; ++round) RunIdleHostThreads(kIdleThreads);
    if (watch != nullptr) RemoveVectoredExceptionHandler(watch);
  }
  std::vector<std::wstring> faults;
  {
    std::lock_guard<std::mutex> hold(g_hostThreadsLock);
    faults.swap(g_hostThreadFaults);
  }
  for (const std::wstring& fault : faults) report(false, fault);
  if (faults.empty()) {
    report(true, std::to_wstring(kIdleRounds * kIdleThreads) +
                     L" threads of the host's that call nothing started and ended while the "
                     L"plugin is loaded");
  }
  Calling(L"Action from threads the host started after OnLoad", false);
  std::atomic<int> unlike{0};
  for (int thread = 0; thread < kCallingThreads; ++thread) {
    std::thread caller([&] {
      CallFromThisThread();
      if (HostText(plugin.Action(request.c_str()).get()) != expected) ++unlike;
    });
    caller.join();
  }
  report(unlike == 0, L"Action from " + std::to_wstring(kCallingThreads) +
                          L" threads the host started after OnLoad: " +
                          (unlike == 0 ? std::wstring(L"each reply as on the thread that loaded it")
                                       : std::to_wstring(unlike.load()) +
                                             L" replies unlike the one on the thread that "
                                             L"loaded it"));
  plugin.OnUnload();
  window.Pump();
}

void CheckLoadAndUnload(const Subject& subject, Reporter& report) {
  const std::wstring& path = subject.path;
  const OwnedWindow window;
  for (int warmUp = 0; warmUp < 3; ++warmUp) {
    if (!Cycle(path, window)) {
      report(false, L"100 load-unload cycles: the plugin cannot be loaded with all five exports");
      return;
    }
  }
  Calling(L"100 load-unload cycles", false);
  const DWORD handlesBefore = packplug::HandleCount();
  const std::size_t bytesBefore = packplug::PrivateBytes();
  for (int cycle = 0; cycle < 100; ++cycle) Cycle(path, window);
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
