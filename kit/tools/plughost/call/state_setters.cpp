// The plugin's calls that set a state the system does not keep, or keeps
// where nothing reads it back: watched in its imports (import_hooks.h), so
// that the state rows can name them (call_state.h).
#include "tools/plughost/call/state_setters.h"

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "tools/plughost/call/call_state.h"
#include "tools/plughost/call/import_hooks.h"

namespace plughost {
namespace {

// A thread's state is counted on the thread a call sets it for, when it is
// the calling thread; the process's in the process.
thread_local std::uintptr_t t_idealProcessorSet = 0;
// Each thread has its own count, so SettersCalled has to run on the thread whose calls are in
// question; from another thread it reads that thread's own count.
thread_local std::uintptr_t t_threadBoostSet = 0;
// Atomic because the plugin may change process state from several threads at once.
std::atomic<std::uintptr_t> g_processBoostSet{0};
std::atomic<std::uintptr_t> g_defaultDirectoriesSet{0};
std::atomic<std::uintptr_t> g_defaultDirectoriesValue{0};

// GetCurrentThread gives a constant pseudo handle, which the first test matches; a real handle to
// the same thread has another value, so it is compared by id. A handle that GetThreadId cannot
// query gives 0, which matches no running thread.
bool IsThisThread(HANDLE thread) {
  return thread == GetCurrentThread() || GetThreadId(thread) == GetCurrentThreadId();
}
bool IsThisProcess(HANDLE process) {
  return process == GetCurrentProcess() || GetProcessId(process) == GetCurrentProcessId();
}

// WatchStateSetters hands the addresses of these pointers to RedirectImports. The replacements
// below call through them with no null check, so each must be set before its replacement can be
// reached.
DWORD(WINAPI* g_setIdeal)(HANDLE, DWORD) = nullptr;
BOOL(WINAPI* g_setIdealEx)(HANDLE, PPROCESSOR_NUMBER, PPROCESSOR_NUMBER) = nullptr;
BOOL(WINAPI* g_setThreadBoost)(HANDLE, BOOL) = nullptr;
BOOL(WINAPI* g_setProcessBoost)(HANDLE, BOOL) = nullptr;
BOOL(WINAPI* g_setDefaultDirectories)(DWORD) = nullptr;
BOOL(WINAPI* g_setSearchPathMode)(DWORD) = nullptr;

DWORD WINAPI SetIdeal(HANDLE thread, DWORD processor) {
  // MAXIMUM_PROCESSORS only asks for the current ideal processor and changes nothing, so it is not
  // counted. Counting comes before the real call, so the last error the plugin reads afterwards is
  // the one that call left.
  if (IsThisThread(thread) && processor != MAXIMUM_PROCESSORS) ++t_idealProcessorSet;
  return g_setIdeal(thread, processor);
}
BOOL WINAPI SetIdealEx(HANDLE thread, PPROCESSOR_NUMBER ideal, PPROCESSOR_NUMBER previous) {
  // Counted as an attempt, whether or not the system accepts it, unlike the directory setters
  // below, which count successes only.
  if (IsThisThread(thread)) ++t_idealProcessorSet;
  return g_setIdealEx(thread, ideal, previous);
}
BOOL WINAPI SetThreadBoost(HANDLE thread, BOOL off) {
  if (IsThisThread(thread)) ++t_threadBoostSet;
  return g_setThreadBoost(thread, off);
}
BOOL WINAPI SetProcessBoost(HANDLE process, BOOL off) {
  if (IsThisProcess(process)) ++g_processBoostSet;
  return g_setProcessBoost(process, off);
}
BOOL WINAPI SetDefaultDirectories(DWORD flags) {
  const BOOL done = g_setDefaultDirectories(flags);
  if (done) {
    // The value is stored before the count goes up, so a reader that sees the new count does not
    // find the value from before it.
    g_defaultDirectoriesValue = flags;
    ++g_defaultDirectoriesSet;
  }
  return done;
}
BOOL WINAPI SetSearchMode(DWORD flags) {
  const BOOL done = g_setSearchPathMode(flags);
  if (done) {
    // Shares the value and the count with SetDefaultDirectories: one row stands for both calls,
    // and the value is the flags of whichever succeeded last.
    g_defaultDirectoriesValue = flags;
    ++g_defaultDirectoriesSet;
  }
  return done;
}

DWORD WINAPI Idle(void*) { return 0; }

// Whether the system keeps each, found on a suspended thread of plughost's.
struct Kept {
  // These defaults stand when the test thread cannot be created: the state is then taken as kept.
  bool threadBoost = true;
  bool idealProcessor = true;
  bool processBoost = true;
  Kept() {
    HANDLE thread = CreateThread(nullptr, 0, &Idle, nullptr, CREATE_SUSPENDED, nullptr);
    if (thread != nullptr) {
      BOOL before = FALSE;
      BOOL after = FALSE;
      GetThreadPriorityBoost(thread, &before);
      // Flips the setting and reads it again. If it was FALSE and still reads FALSE after TRUE was
      // set, the system dropped the change.
      SetThreadPriorityBoost(thread, !before);
      GetThreadPriorityBoost(thread, &after);
      threadBoost = before != after;
      PROCESSOR_NUMBER was{};
      PROCESSOR_NUMBER is{};
      GetThreadIdealProcessorEx(thread, &was);
      // Picks a processor that differs from the present one: from 0 it asks for 1, from any other,
      // such as 3, for 0. Asking for the same one would prove nothing.
      SetThreadIdealProcessor(thread, was.Number == 0 ? 1 : 0);
      GetThreadIdealProcessorEx(thread, &is);
      SYSTEM_INFO system{};
      GetSystemInfo(&system);
      // With a single processor there is no other to move to, so an unchanged number says nothing
      // and the state counts as kept.
      idealProcessor = system.dwNumberOfProcessors < 2 || is.Number != was.Number;
      // Let run to its end: a thread ended before it ever ran can take the
      // process with it under some systems.
      ResumeThread(thread);
      WaitForSingleObject(thread, INFINITE);
      CloseHandle(thread);
    }
    BOOL was = FALSE;
    BOOL is = FALSE;
    GetProcessPriorityBoost(GetCurrentProcess(), &was);
    // This flips the setting of plughost's own process, so it is put back before the two readings
    // are compared.
    SetProcessPriorityBoost(GetCurrentProcess(), !was);
    GetProcessPriorityBoost(GetCurrentProcess(), &is);
    SetProcessPriorityBoost(GetCurrentProcess(), was);
    processBoost = was != is;
  }
};
const Kept& SystemKept() {
  // Probed once, on first use; later calls read the same answers.
  static const Kept kept;
  return kept;
}

}  // namespace

// Running totals that nothing here resets: a caller learns whether a setter ran between two
// moments by comparing two readings. Rows without a watched setter give 0.
std::uintptr_t SettersCalled(StateRow row) {
  switch (row) {
    case StateRow::kIdealProcessor:
      return t_idealProcessorSet;
    case StateRow::kThreadPriorityBoost:
      return t_threadBoostSet;
    case StateRow::kProcessPriorityBoost:
      return g_processBoostSet;
    case StateRow::kDefaultDllDirectories:
      return g_defaultDirectoriesSet;
    default:
      return 0;
  }
}

// The flags of the last successful directory call, or 0 if there was none; the other rows record
// no value.
std::uintptr_t LastSetterValue(StateRow row) {
  return row == StateRow::kDefaultDllDirectories ? g_defaultDirectoriesValue.load() : 0;
}

std::wstring SetterNames(StateRow row) {
  switch (row) {
    case StateRow::kIdealProcessor:
      return L"SetThreadIdealProcessor";
    case StateRow::kThreadPriorityBoost:
      return L"SetThreadPriorityBoost";
    case StateRow::kProcessPriorityBoost:
      return L"SetProcessPriorityBoost";
    case StateRow::kDefaultDllDirectories:
      return L"SetDefaultDllDirectories or SetSearchPathMode";
    default:
      return L"";
  }
}

bool SystemKeeps(StateRow row) {
  switch (row) {
    case StateRow::kIdealProcessor:
      return SystemKept().idealProcessor;
    case StateRow::kThreadPriorityBoost:
      return SystemKept().threadBoost;
    case StateRow::kProcessPriorityBoost:
      return SystemKept().processBoost;
    case StateRow::kDefaultDllDirectories:
      return false;
    default:
      return true;
  }
}

void WatchStateSetters(HMODULE module) {
  // Probes now, so that the flip of the process's boost setting is over before the module's calls
  // are redirected, and does not happen later, at the first SystemKeeps.
  SystemKept();
  constexpr wchar_t kKernel[] = L"kernel32.dll";
  const ImportRedirect redirects[] = {
      {kKernel, "SetThreadIdealProcessor", ImportReplacement(&SetIdeal),
       ImportOriginal(&g_setIdeal)},
      {kKernel, "SetThreadIdealProcessorEx", ImportReplacement(&SetIdealEx),
       ImportOriginal(&g_setIdealEx)},
      {kKernel, "SetThreadPriorityBoost", ImportReplacement(&SetThreadBoost),
       ImportOriginal(&g_setThreadBoost)},
      {kKernel, "SetProcessPriorityBoost", ImportReplacement(&SetProcessBoost),
       ImportOriginal(&g_setProcessBoost)},
      {kKernel, "SetDefaultDllDirectories", ImportReplacement(&SetDefaultDirectories),
       ImportOriginal(&g_setDefaultDirectories)},
      {kKernel, "SetSearchPathMode", ImportReplacement(&SetSearchMode),
       ImportOriginal(&g_setSearchPathMode)},
  };
  RedirectImports(module, redirects);
}

}  // namespace plughost
