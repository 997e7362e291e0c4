#include "tools/plughost/registrations/plugin_registrations.h"

// After windows.h, which they need.
#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cwchar>
#include <mutex>

#include "tools/host/pe_image.h"
#include "tools/host/proc_address.h"
#include "tools/plughost/call/call_state_runtime.h"
#include "tools/plughost/call/import_hooks.h"

namespace plughost {
namespace {

enum class Kind {
  kExceptionHandler,
  kContinueHandler,
  kQueueTimer,
  kPoolTimer,
  kPoolWork,
  kPoolWait,
  kWait,
  kWindowTimer,
  kHook,
  kEventHook,
  kFlsCallback,
  kConsoleHandler,
  kWindowClass,
  kWindow,
  kWindowProcedure,
  kSubclass,
};

// What the system would call, and what the plugin must call to stop it.
const wchar_t* Described(Kind kind) {
  switch (kind) {
    case Kind::kExceptionHandler:
      return L"a vectored exception handler the plugin added (at %s) is still registered";
    case Kind::kContinueHandler:
      return L"a vectored continue handler the plugin added (at %s) is still registered";
    case Kind::kQueueTimer:
      return L"a timer-queue timer the plugin created (its callback at %s) was never deleted";
    case Kind::kPoolTimer:
      return L"a thread-pool timer the plugin created (its callback at %s) was never closed";
    case Kind::kPoolWork:
      return L"thread-pool work the plugin created (its callback at %s) was never closed";
    case Kind::kPoolWait:
      return L"a thread-pool wait the plugin created (its callback at %s) was never closed";
    case Kind::kWait:
      return L"a wait the plugin registered (RegisterWaitForSingleObject, its callback at %s) "
             L"was never unregistered";
    case Kind::kWindowTimer:
      return L"a timer the plugin set (SetTimer, its procedure at %s) was never killed";
    case Kind::kHook:
      return L"a hook the plugin set (SetWindowsHookEx, its procedure at %s) was never removed";
    case Kind::kEventHook:
      return L"an event hook the plugin set (SetWinEventHook, its procedure at %s) was never "
             L"removed";
    case Kind::kFlsCallback:
      return L"a fiber-local storage slot the plugin allocated with a callback (at %s) was "
             L"never freed";
    case Kind::kConsoleHandler:
      return L"a console control handler the plugin added (at %s) is still registered";
    case Kind::kWindowClass:
      return L"a window class the plugin registered (its procedure at %s) is still registered";
    case Kind::kWindow:
      return L"a window the plugin created (its procedure at %s) was never destroyed";
    case Kind::kWindowProcedure:
      return L"a window procedure the plugin put on a window (at %s) is still in place";
    case Kind::kSubclass:
      return L"a subclass procedure the plugin put on a window (SetWindowSubclass, at %s) is "
             L"still in place";
  }
  return L"a registration of the plugin's (at %s) is still in place";
}

struct Registration {
  Kind kind;
  std::uintptr_t key;         // the handle, index or object the system gave
  std::uintptr_t owner;       // the timer's queue, the timer's or subclass's window, the
                              // class's instance, or the object's cleanup group; or 0
  const void* code;           // what the system calls
  std::uintptr_t detail = 0;  // the subclass's id
  ULONGLONG firedBy = 0;      // a one-shot timer's due time, after which it is spent
};

std::mutex g_lock;
std::vector<Registration> g_registered;
std::uintptr_t g_imageStart = 0;
std::uintptr_t g_imageEnd = 0;
std::wstring g_imageName;
// Work items queued and not yet finished, and the first one's code.
std::atomic<int> g_workPending{0};
std::atomic<const void*> g_workCode{nullptr};
std::atomic<bool> g_unloaded{false};

template <typename Pointer>
std::uintptr_t Key(Pointer value) {
  return (std::uintptr_t)(value);
}

template <typename Function>
const void* Code(Function function) {
  return reinterpret_cast<const void*>(function);
}

void Note(const Registration& registration) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_registered.push_back(registration);
}

template <typename Predicate>
void Forget(Predicate released) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_registered.erase(std::remove_if(g_registered.begin(), g_registered.end(), released),
                     g_registered.end());
}

void Forget(Kind kind, std::uintptr_t key) {
  Forget([&](const Registration& r) { return r.kind == kind && r.key == key; });
}

// The system's functions, as the redirected entries held them.
PVOID(WINAPI* g_addExceptionHandler)(ULONG, PVECTORED_EXCEPTION_HANDLER) = nullptr;
ULONG(WINAPI* g_removeExceptionHandler)(PVOID) = nullptr;
PVOID(WINAPI* g_addContinueHandler)(ULONG, PVECTORED_EXCEPTION_HANDLER) = nullptr;
ULONG(WINAPI* g_removeContinueHandler)(PVOID) = nullptr;
BOOL(WINAPI* g_createQueueTimer)
(PHANDLE, HANDLE, WAITORTIMERCALLBACK, PVOID, DWORD, DWORD, ULONG) = nullptr;
BOOL(WINAPI* g_deleteQueueTimer)(HANDLE, HANDLE, HANDLE) = nullptr;
BOOL(WINAPI* g_deleteQueueEx)(HANDLE, HANDLE) = nullptr;
BOOL(WINAPI* g_deleteQueue)(HANDLE) = nullptr;
PTP_TIMER(WINAPI* g_createPoolTimer)(PTP_TIMER_CALLBACK, PVOID, PTP_CALLBACK_ENVIRON) = nullptr;
void(WINAPI* g_closePoolTimer)(PTP_TIMER) = nullptr;
PTP_WORK(WINAPI* g_createPoolWork)(PTP_WORK_CALLBACK, PVOID, PTP_CALLBACK_ENVIRON) = nullptr;
void(WINAPI* g_closePoolWork)(PTP_WORK) = nullptr;
PTP_WAIT(WINAPI* g_createPoolWait)(PTP_WAIT_CALLBACK, PVOID, PTP_CALLBACK_ENVIRON) = nullptr;
void(WINAPI* g_closePoolWait)(PTP_WAIT) = nullptr;
void(WINAPI* g_closeGroupMembers)(PTP_CLEANUP_GROUP, BOOL, PVOID) = nullptr;
BOOL(WINAPI* g_registerWait)(PHANDLE, HANDLE, WAITORTIMERCALLBACK, PVOID, ULONG, ULONG) = nullptr;
BOOL(WINAPI* g_unregisterWait)(HANDLE) = nullptr;
BOOL(WINAPI* g_unregisterWaitEx)(HANDLE, HANDLE) = nullptr;
BOOL(WINAPI* g_queueWorkItem)(LPTHREAD_START_ROUTINE, PVOID, ULONG) = nullptr;
UINT_PTR(WINAPI* g_setTimer)(HWND, UINT_PTR, UINT, TIMERPROC) = nullptr;
BOOL(WINAPI* g_killTimer)(HWND, UINT_PTR) = nullptr;
HHOOK(WINAPI* g_setHookW)(int, HOOKPROC, HINSTANCE, DWORD) = nullptr;
HHOOK(WINAPI* g_setHookA)(int, HOOKPROC, HINSTANCE, DWORD) = nullptr;
BOOL(WINAPI* g_unhook)(HHOOK) = nullptr;
HWINEVENTHOOK(WINAPI* g_setEventHook)
(DWORD, DWORD, HMODULE, WINEVENTPROC, DWORD, DWORD, DWORD) = nullptr;
BOOL(WINAPI* g_unhookEvent)(HWINEVENTHOOK) = nullptr;
DWORD(WINAPI* g_flsAlloc)(PFLS_CALLBACK_FUNCTION) = nullptr;
BOOL(WINAPI* g_flsFree)(DWORD) = nullptr;
BOOL(WINAPI* g_setConsoleHandler)(PHANDLER_ROUTINE, BOOL) = nullptr;
ATOM(WINAPI* g_registerClassW)(const WNDCLASSW*) = nullptr;
ATOM(WINAPI* g_registerClassA)(const WNDCLASSA*) = nullptr;
ATOM(WINAPI* g_registerClassExW)(const WNDCLASSEXW*) = nullptr;
ATOM(WINAPI* g_registerClassExA)(const WNDCLASSEXA*) = nullptr;
HWND(WINAPI* g_createWindowW)
(DWORD, LPCWSTR, LPCWSTR, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE, LPVOID) = nullptr;
HWND(WINAPI* g_createWindowA)
(DWORD, LPCSTR, LPCSTR, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE, LPVOID) = nullptr;
LONG_PTR(WINAPI* g_setWindowLongPtrW)(HWND, int, LONG_PTR) = nullptr;
LONG_PTR(WINAPI* g_setWindowLongPtrA)(HWND, int, LONG_PTR) = nullptr;
BOOL(WINAPI* g_setSubclass)(HWND, SUBCLASSPROC, UINT_PTR, DWORD_PTR) = nullptr;
BOOL(WINAPI* g_removeSubclass)(HWND, SUBCLASSPROC, UINT_PTR) = nullptr;

PVOID WINAPI AddExceptionHandler(ULONG first, PVECTORED_EXCEPTION_HANDLER handler) {
  const PVOID added = g_addExceptionHandler(first, handler);
  if (added != nullptr) Note({Kind::kExceptionHandler, Key(added), 0, Code(handler)});
  return added;
}
ULONG WINAPI RemoveExceptionHandler(PVOID handle) {
  const ULONG removed = g_removeExceptionHandler(handle);
  if (removed != 0) Forget(Kind::kExceptionHandler, Key(handle));
  return removed;
}
PVOID WINAPI AddContinueHandler(ULONG first, PVECTORED_EXCEPTION_HANDLER handler) {
  const PVOID added = g_addContinueHandler(first, handler);
  if (added != nullptr) Note({Kind::kContinueHandler, Key(added), 0, Code(handler)});
  return added;
}
ULONG WINAPI RemoveContinueHandler(PVOID handle) {
  const ULONG removed = g_removeContinueHandler(handle);
  if (removed != 0) Forget(Kind::kContinueHandler, Key(handle));
  return removed;
}

BOOL WINAPI CreateQueueTimer(PHANDLE timer, HANDLE queue, WAITORTIMERCALLBACK callback,
                             PVOID parameter, DWORD due, DWORD period, ULONG flags) {
  const BOOL made = g_createQueueTimer(timer, queue, callback, parameter, due, period, flags);
  if (made && timer != nullptr) {
    Registration registration{Kind::kQueueTimer, Key(*timer), Key(queue), Code(callback)};
    // Once a one-shot timer has fired, it never calls again.
    if (period == 0) registration.firedBy = GetTickCount64() + due;
    Note(registration);
  }
  return made;
}
BOOL WINAPI DeleteQueueTimer(HANDLE queue, HANDLE timer, HANDLE done) {
  // Deleted even when it says ERROR_IO_PENDING (its callback was running).
  Forget(Kind::kQueueTimer, Key(timer));
  return g_deleteQueueTimer(queue, timer, done);
}
void ForgetQueue(HANDLE queue) {
  Forget(
      [&](const Registration& r) { return r.kind == Kind::kQueueTimer && r.owner == Key(queue); });
}
BOOL WINAPI DeleteQueueEx(HANDLE queue, HANDLE done) {
  if (queue != nullptr) ForgetQueue(queue);
  return g_deleteQueueEx(queue, done);
}
BOOL WINAPI DeleteQueue(HANDLE queue) {
  if (queue != nullptr) ForgetQueue(queue);
  return g_deleteQueue(queue);
}

std::uintptr_t GroupOf(PTP_CALLBACK_ENVIRON environment) {
  return environment == nullptr ? 0 : Key(environment->CleanupGroup);
}
PTP_TIMER WINAPI CreatePoolTimer(PTP_TIMER_CALLBACK callback, PVOID context,
                                 PTP_CALLBACK_ENVIRON environment) {
  const PTP_TIMER made = g_createPoolTimer(callback, context, environment);
  if (made != nullptr) Note({Kind::kPoolTimer, Key(made), GroupOf(environment), Code(callback)});
  return made;
}
void WINAPI ClosePoolTimer(PTP_TIMER timer) {
  Forget(Kind::kPoolTimer, Key(timer));
  g_closePoolTimer(timer);
}
PTP_WORK WINAPI CreatePoolWork(PTP_WORK_CALLBACK callback, PVOID context,
                               PTP_CALLBACK_ENVIRON environment) {
  const PTP_WORK made = g_createPoolWork(callback, context, environment);
  if (made != nullptr) Note({Kind::kPoolWork, Key(made), GroupOf(environment), Code(callback)});
  return made;
}
void WINAPI ClosePoolWork(PTP_WORK work) {
  Forget(Kind::kPoolWork, Key(work));
  g_closePoolWork(work);
}
PTP_WAIT WINAPI CreatePoolWait(PTP_WAIT_CALLBACK callback, PVOID context,
                               PTP_CALLBACK_ENVIRON environment) {
  const PTP_WAIT made = g_createPoolWait(callback, context, environment);
  if (made != nullptr) Note({Kind::kPoolWait, Key(made), GroupOf(environment), Code(callback)});
  return made;
}
void WINAPI ClosePoolWait(PTP_WAIT wait) {
  Forget(Kind::kPoolWait, Key(wait));
  g_closePoolWait(wait);
}
void WINAPI CloseGroupMembers(PTP_CLEANUP_GROUP group, BOOL cancel, PVOID context) {
  Forget([&](const Registration& r) {
    return (r.kind == Kind::kPoolTimer || r.kind == Kind::kPoolWork || r.kind == Kind::kPoolWait) &&
           r.owner == Key(group);
  });
  g_closeGroupMembers(group, cancel, context);
}

BOOL WINAPI RegisterWait(PHANDLE wait, HANDLE object, WAITORTIMERCALLBACK callback, PVOID context,
                         ULONG milliseconds, ULONG flags) {
  const BOOL made = g_registerWait(wait, object, callback, context, milliseconds, flags);
  if (made && wait != nullptr) Note({Kind::kWait, Key(*wait), 0, Code(callback)});
  return made;
}
BOOL WINAPI UnregisterWaitOf(HANDLE wait) {
  Forget(Kind::kWait, Key(wait));
  return g_unregisterWait(wait);
}
BOOL WINAPI UnregisterWaitExOf(HANDLE wait, HANDLE done) {
  Forget(Kind::kWait, Key(wait));
  return g_unregisterWaitEx(wait, done);
}

// A work item cannot be taken back: it is run through plughost, which counts
// those not yet finished and runs none once the plugin is gone.
struct WorkItem {
  LPTHREAD_START_ROUTINE routine;
  PVOID context;
};
DWORD WINAPI RunWorkItem(PVOID parameter) {
  const WorkItem item = *static_cast<WorkItem*>(parameter);
  delete static_cast<WorkItem*>(parameter);
  const DWORD status = g_unloaded ? 0 : item.routine(item.context);
  --g_workPending;
  return status;
}
BOOL WINAPI QueueWorkItem(LPTHREAD_START_ROUTINE routine, PVOID context, ULONG flags) {
  auto* item = new WorkItem{routine, context};
  ++g_workPending;
  const void* none = nullptr;
  g_workCode.compare_exchange_strong(none, Code(routine));
  if (g_queueWorkItem(&RunWorkItem, item, flags)) return TRUE;
  --g_workPending;
  delete item;
  return FALSE;
}

UINT_PTR WINAPI SetTimerOf(HWND window, UINT_PTR id, UINT milliseconds, TIMERPROC procedure) {
  const UINT_PTR set = g_setTimer(window, id, milliseconds, procedure);
  if (set != 0 && procedure != nullptr) {
    const UINT_PTR timer = window != nullptr ? id : set;
    Forget([&](const Registration& r) {
      return r.kind == Kind::kWindowTimer && r.key == timer && r.owner == Key(window);
    });
    Note({Kind::kWindowTimer, timer, Key(window), Code(procedure)});
  }
  return set;
}
BOOL WINAPI KillTimerOf(HWND window, UINT_PTR id) {
  Forget([&](const Registration& r) {
    return r.kind == Kind::kWindowTimer && r.key == id && r.owner == Key(window);
  });
  return g_killTimer(window, id);
}

HHOOK WINAPI SetHookW(int type, HOOKPROC procedure, HINSTANCE module, DWORD thread) {
  const HHOOK hook = g_setHookW(type, procedure, module, thread);
  if (hook != nullptr) Note({Kind::kHook, Key(hook), 0, Code(procedure)});
  return hook;
}
HHOOK WINAPI SetHookA(int type, HOOKPROC procedure, HINSTANCE module, DWORD thread) {
  const HHOOK hook = g_setHookA(type, procedure, module, thread);
  if (hook != nullptr) Note({Kind::kHook, Key(hook), 0, Code(procedure)});
  return hook;
}
BOOL WINAPI Unhook(HHOOK hook) {
  Forget(Kind::kHook, Key(hook));
  return g_unhook(hook);
}
HWINEVENTHOOK WINAPI SetEventHook(DWORD first, DWORD last, HMODULE module, WINEVENTPROC procedure,
                                  DWORD process, DWORD thread, DWORD flags) {
  const HWINEVENTHOOK hook = g_setEventHook(first, last, module, procedure, process, thread, flags);
  if (hook != nullptr) Note({Kind::kEventHook, Key(hook), 0, Code(procedure)});
  return hook;
}
BOOL WINAPI UnhookEvent(HWINEVENTHOOK hook) {
  Forget(Kind::kEventHook, Key(hook));
  return g_unhookEvent(hook);
}

DWORD WINAPI FlsAllocOf(PFLS_CALLBACK_FUNCTION callback) {
  const DWORD index = g_flsAlloc(callback);
  if (index != FLS_OUT_OF_INDEXES && callback != nullptr) {
    Note({Kind::kFlsCallback, index, 0, Code(callback)});
  }
  return index;
}
BOOL WINAPI FlsFreeOf(DWORD index) {
  Forget(Kind::kFlsCallback, index);
  return g_flsFree(index);
}

BOOL WINAPI SetConsoleHandler(PHANDLER_ROUTINE handler, BOOL add) {
  const BOOL done = g_setConsoleHandler(handler, add);
  if (done && handler != nullptr) {
    if (add) {
      Note({Kind::kConsoleHandler, Key(handler), 0, Code(handler)});
    } else {
      // Added twice, it is removed twice: one at a time.
      std::lock_guard<std::mutex> hold(g_lock);
      const auto found =
          std::find_if(g_registered.begin(), g_registered.end(), [&](const Registration& r) {
            return r.kind == Kind::kConsoleHandler && r.key == Key(handler);
          });
      if (found != g_registered.end()) g_registered.erase(found);
    }
  }
  return done;
}

// Classes are looked up again once the plugin is gone: UnregisterClass need
// not be watched.
void NoteClass(ATOM atom, HINSTANCE instance, WNDPROC procedure) {
  if (atom != 0) Note({Kind::kWindowClass, atom, Key(instance), Code(procedure)});
}
ATOM WINAPI RegisterClassOfW(const WNDCLASSW* windowClass) {
  const ATOM atom = g_registerClassW(windowClass);
  if (windowClass != nullptr) NoteClass(atom, windowClass->hInstance, windowClass->lpfnWndProc);
  return atom;
}
ATOM WINAPI RegisterClassOfA(const WNDCLASSA* windowClass) {
  const ATOM atom = g_registerClassA(windowClass);
  if (windowClass != nullptr) NoteClass(atom, windowClass->hInstance, windowClass->lpfnWndProc);
  return atom;
}
ATOM WINAPI RegisterClassExOfW(const WNDCLASSEXW* windowClass) {
  const ATOM atom = g_registerClassExW(windowClass);
  if (windowClass != nullptr) NoteClass(atom, windowClass->hInstance, windowClass->lpfnWndProc);
  return atom;
}
ATOM WINAPI RegisterClassExOfA(const WNDCLASSEXA* windowClass) {
  const ATOM atom = g_registerClassExA(windowClass);
  if (windowClass != nullptr) NoteClass(atom, windowClass->hInstance, windowClass->lpfnWndProc);
  return atom;
}

// Windows too are looked at again afterwards: whether they still exist, and
// with what procedure.
HWND WINAPI CreateWindowOfW(DWORD style, LPCWSTR className, LPCWSTR title, DWORD windowStyle, int x,
                            int y, int width, int height, HWND parent, HMENU menu,
                            HINSTANCE instance, LPVOID parameter) {
  const HWND window = g_createWindowW(style, className, title, windowStyle, x, y, width, height,
                                      parent, menu, instance, parameter);
  if (window != nullptr) Note({Kind::kWindow, Key(window), 0, nullptr});
  return window;
}
HWND WINAPI CreateWindowOfA(DWORD style, LPCSTR className, LPCSTR title, DWORD windowStyle, int x,
                            int y, int width, int height, HWND parent, HMENU menu,
                            HINSTANCE instance, LPVOID parameter) {
  const HWND window = g_createWindowA(style, className, title, windowStyle, x, y, width, height,
                                      parent, menu, instance, parameter);
  if (window != nullptr) Note({Kind::kWindow, Key(window), 0, nullptr});
  return window;
}
LONG_PTR WINAPI SetWindowLongOfW(HWND window, int index, LONG_PTR value) {
  if (index == GWLP_WNDPROC) Note({Kind::kWindowProcedure, Key(window), 0, nullptr});
  return g_setWindowLongPtrW(window, index, value);
}
LONG_PTR WINAPI SetWindowLongOfA(HWND window, int index, LONG_PTR value) {
  if (index == GWLP_WNDPROC) Note({Kind::kWindowProcedure, Key(window), 0, nullptr});
  return g_setWindowLongPtrA(window, index, value);
}

BOOL WINAPI SetSubclass(HWND window, SUBCLASSPROC procedure, UINT_PTR id, DWORD_PTR data) {
  const BOOL set = g_setSubclass(window, procedure, id, data);
  if (set) Note({Kind::kSubclass, Key(window), Key(window), Code(procedure), id});
  return set;
}
BOOL WINAPI RemoveSubclass(HWND window, SUBCLASSPROC procedure, UINT_PTR id) {
  Forget([&](const Registration& r) {
    return r.kind == Kind::kSubclass && r.key == Key(window) && r.code == Code(procedure) &&
           r.detail == id;
  });
  return g_removeSubclass(window, procedure, id);
}

// A window's procedure, as either character set reads it: a procedure put
// in with the other set reads back as a handle of the system's.
const void* ProcedureIn(HWND window) {
  const auto wide = reinterpret_cast<const void*>(GetWindowLongPtrW(window, GWLP_WNDPROC));
  if (InWatchedImage(wide)) return wide;
  return reinterpret_cast<const void*>(GetWindowLongPtrA(window, GWLP_WNDPROC));
}

// Whether the system still has it, where it can be asked.
bool StillRegistered(const Registration& r, HWND hostWindow, const void** code) {
  *code = r.code;
  switch (r.kind) {
    case Kind::kWindowTimer:
      return r.owner == 0 || IsWindow(reinterpret_cast<HWND>(r.owner));
    case Kind::kQueueTimer:
      return r.firedBy == 0 || GetTickCount64() < r.firedBy + 1000;
    case Kind::kWindowClass: {
      WNDCLASSEXW info{};
      info.cbSize = sizeof info;
      return GetClassInfoExW(reinterpret_cast<HINSTANCE>(r.owner),
                             reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(r.key)),
                             &info) != FALSE;
    }
    case Kind::kWindow:
    case Kind::kWindowProcedure: {
      const auto window = reinterpret_cast<HWND>(r.key);
      if (window == hostWindow || !IsWindow(window)) return false;
      *code = ProcedureIn(window);
      return true;
    }
    case Kind::kSubclass: {
      const auto window = reinterpret_cast<HWND>(r.key);
      if (!IsWindow(window)) return false;
      using GetSubclass = BOOL(WINAPI*)(HWND, SUBCLASSPROC, UINT_PTR, DWORD_PTR*);
      const auto get =
          packplug::LoadedProcAddress<GetSubclass>(L"comctl32.dll", "GetWindowSubclass");
      DWORD_PTR data = 0;
      return get == nullptr ||
             get(window, reinterpret_cast<SUBCLASSPROC>(const_cast<void*>(r.code)), r.detail,
                 &data);
    }
    default:
      return true;
  }
}

std::wstring Filled(const wchar_t* format, const std::wstring& address) {
  std::wstring text = format;
  const std::size_t at = text.find(L"%s");
  if (at != std::wstring::npos) text.replace(at, 2, address);
  return text;
}

}  // namespace

void WatchRegistrations(HMODULE module) {
  {
    std::lock_guard<std::mutex> hold(g_lock);
    g_registered.clear();
  }
  g_unloaded = false;
  g_workPending = 0;
  g_workCode = nullptr;
  if (module == nullptr) return;
  const packplug::LoadedRange image = packplug::LoadedImageRange(module);
  g_imageStart = image.start;
  g_imageEnd = image.end;
  wchar_t path[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameW(module, path, MAX_PATH * 4);
  g_imageName = std::wstring(path, length < MAX_PATH * 4 ? length : 0);
  const std::size_t slash = g_imageName.find_last_of(L"\\/");
  if (slash != std::wstring::npos) g_imageName.erase(0, slash + 1);
  if (g_imageName.empty()) g_imageName = L"the plugin";

  constexpr wchar_t kKernel[] = L"kernel32.dll";
  constexpr wchar_t kUser[] = L"user32.dll";
  const ImportRedirect redirects[] = {
    {kKernel, "AddVectoredExceptionHandler", ImportReplacement(&AddExceptionHandler),
     ImportOriginal(&g_addExceptionHandler)},
    {kKernel, "RemoveVectoredExceptionHandler", ImportReplacement(&RemoveExceptionHandler),
     ImportOriginal(&g_removeExceptionHandler)},
    {kKernel, "AddVectoredContinueHandler", ImportReplacement(&AddContinueHandler),
     ImportOriginal(&g_addContinueHandler)},
    {kKernel, "RemoveVectoredContinueHandler", ImportReplacement(&RemoveContinueHandler),
     ImportOriginal(&g_removeContinueHandler)},
    {kKernel, "CreateTimerQueueTimer", ImportReplacement(&CreateQueueTimer),
     ImportOriginal(&g_createQueueTimer)},
    {kKernel, "DeleteTimerQueueTimer", ImportReplacement(&DeleteQueueTimer),
     ImportOriginal(&g_deleteQueueTimer)},
    {kKernel, "DeleteTimerQueueEx", ImportReplacement(&DeleteQueueEx),
     ImportOriginal(&g_deleteQueueEx)},
    {kKernel, "DeleteTimerQueue", ImportReplacement(&DeleteQueue), ImportOriginal(&g_deleteQueue)},
    {kKernel, "CreateThreadpoolTimer", ImportReplacement(&CreatePoolTimer),
     ImportOriginal(&g_createPoolTimer)},
    {kKernel, "CloseThreadpoolTimer", ImportReplacement(&ClosePoolTimer),
     ImportOriginal(&g_closePoolTimer)},
    {kKernel, "CreateThreadpoolWork", ImportReplacement(&CreatePoolWork),
     ImportOriginal(&g_createPoolWork)},
    {kKernel, "CloseThreadpoolWork", ImportReplacement(&ClosePoolWork),
     ImportOriginal(&g_closePoolWork)},
    {kKernel, "CreateThreadpoolWait", ImportReplacement(&CreatePoolWait),
     ImportOriginal(&g_createPoolWait)},
    {kKernel, "CloseThreadpoolWait", ImportReplacement(&ClosePoolWait),
     ImportOriginal(&g_closePoolWait)},
    {kKernel, "CloseThreadpoolCleanupGroupMembers", ImportReplacement(&CloseGroupMembers),
     ImportOriginal(&g_closeGroupMembers)},
    {kKernel, "RegisterWaitForSingleObject", ImportReplacement(&RegisterWait),
     ImportOriginal(&g_registerWait)},
    {kKernel, "UnregisterWait", ImportReplacement(&UnregisterWaitOf),
     ImportOriginal(&g_unregisterWait)},
    {kKernel, "UnregisterWaitEx", ImportReplacement(&UnregisterWaitExOf),
     ImportOriginal(&g_unregisterWaitEx)},
    {kKernel, "QueueUserWorkItem", ImportReplacement(&QueueWorkItem),
     ImportOriginal(&g_queueWorkItem)},
    {kKernel, "FlsAlloc", ImportReplacement(&FlsAllocOf), ImportOriginal(&g_flsAlloc)},
    {kKernel, "FlsFree", ImportReplacement(&FlsFreeOf), ImportOriginal(&g_flsFree)},
    {kKernel, "SetConsoleCtrlHandler", ImportReplacement(&SetConsoleHandler),
     ImportOriginal(&g_setConsoleHandler)},
    {kUser, "SetTimer", ImportReplacement(&SetTimerOf), ImportOriginal(&g_setTimer)},
    {kUser, "KillTimer", ImportReplacement(&KillTimerOf), ImportOriginal(&g_killTimer)},
    {kUser, "SetWindowsHookExW", ImportReplacement(&SetHookW), ImportOriginal(&g_setHookW)},
    {kUser, "SetWindowsHookExA", ImportReplacement(&SetHookA), ImportOriginal(&g_setHookA)},
    {kUser, "UnhookWindowsHookEx", ImportReplacement(&Unhook), ImportOriginal(&g_unhook)},
    {kUser, "SetWinEventHook", ImportReplacement(&SetEventHook), ImportOriginal(&g_setEventHook)},
    {kUser, "UnhookWinEvent", ImportReplacement(&UnhookEvent), ImportOriginal(&g_unhookEvent)},
    {kUser, "RegisterClassW", ImportReplacement(&RegisterClassOfW),
     ImportOriginal(&g_registerClassW)},
    {kUser, "RegisterClassA", ImportReplacement(&RegisterClassOfA),
     ImportOriginal(&g_registerClassA)},
    {kUser, "RegisterClassExW", ImportReplacement(&RegisterClassExOfW),
     ImportOriginal(&g_registerClassExW)},
    {kUser, "RegisterClassExA", ImportReplacement(&RegisterClassExOfA),
     ImportOriginal(&g_registerClassExA)},
    {kUser, "CreateWindowExW", ImportReplacement(&CreateWindowOfW),
     ImportOriginal(&g_createWindowW)},
    {kUser, "CreateWindowExA", ImportReplacement(&CreateWindowOfA),
     ImportOriginal(&g_createWindowA)},
  // At 32 bits SetWindowLongPtr is SetWindowLong, the export.
#if defined(_WIN64)
    {kUser, "SetWindowLongPtrW", ImportReplacement(&SetWindowLongOfW),
     ImportOriginal(&g_setWindowLongPtrW)},
    {kUser, "SetWindowLongPtrA", ImportReplacement(&SetWindowLongOfA),
     ImportOriginal(&g_setWindowLongPtrA)},
#else
    {kUser, "SetWindowLongW", ImportReplacement(&SetWindowLongOfW),
     ImportOriginal(&g_setWindowLongPtrW)},
    {kUser, "SetWindowLongA", ImportReplacement(&SetWindowLongOfA),
     ImportOriginal(&g_setWindowLongPtrA)},
#endif
    {L"comctl32.dll", "SetWindowSubclass", ImportReplacement(&SetSubclass),
     ImportOriginal(&g_setSubclass)},
    {L"comctl32.dll", "RemoveWindowSubclass", ImportReplacement(&RemoveSubclass),
     ImportOriginal(&g_removeSubclass)},
  };
  RedirectImports(module, redirects);
}

bool InWatchedImage(const void* code) {
  const auto address = Key(code);
  return address >= g_imageStart && address < g_imageEnd;
}

std::wstring WatchedAddress(const void* code) {
  wchar_t offset[32];
  std::swprintf(offset, 32, L"+0x%llX", static_cast<unsigned long long>(Key(code) - g_imageStart));
  return g_imageName + offset;
}

std::vector<std::wstring> RegistrationsLeft(HWND hostWindow) {
  g_unloaded = true;
  std::vector<Registration> registered;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    registered = g_registered;
  }
  std::vector<std::wstring> left;
  for (const Registration& registration : registered) {
    const void* code = nullptr;
    if (!StillRegistered(registration, hostWindow, &code) || !InWatchedImage(code)) continue;
    std::wstring line = Filled(Described(registration.kind), WatchedAddress(code)) +
                        L" after OnUnload and FreeLibrary";
    if (std::find(left.begin(), left.end(), line) == left.end()) left.push_back(line);
  }
  // The C runtime's handlers are read where they are, whoever set them.
  for (const RuntimeHandler& handler : RuntimeHandlersIn(g_imageStart, g_imageEnd)) {
    left.push_back(handler.what + L" the plugin set (at " +
                   WatchedAddress(reinterpret_cast<const void*>(handler.address)) +
                   L") is still in place after OnUnload and FreeLibrary");
  }
  if (g_workPending > 0 && InWatchedImage(g_workCode.load())) {
    left.push_back(L"a work item the plugin queued (QueueUserWorkItem, at " +
                   WatchedAddress(g_workCode.load()) +
                   L") had not finished by FreeLibrary; plughost ran none of it after");
  }
  return left;
}

}  // namespace plughost
