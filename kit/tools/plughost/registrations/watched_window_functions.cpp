// user32's and comctl32's registration functions, each watched as one entry
// (watched_entry.h): timers, hooks, classes, windows, window procedures and
// subclasses.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <cstdint>

#include "tools/plughost/registrations/registration_log.h"
#include "tools/plughost/registrations/watched_entry.h"

namespace plughost {
namespace {

// Watches a module's calls into user32 and comctl32, noting what gives the system code to call or
// leaves a window or class behind. Hooks have a handle of their own and are forgotten by it.
// Timers and subclasses are known only by several values together, so their entries pack these
// into a struct on the stack and pass its address through ForgetWhere to a matching function.
// Classes, windows and changed window procedures are noted and not forgotten here, since what has
// become of them is looked up later.
bool IsWindowTimer(const Registration& r, std::uintptr_t timer, std::uintptr_t window) {
  return r.kind == RegistrationKind::kWindowTimer && r.key == timer && r.owner == window;
}
// The timer and its window, for ForgetWhere.
struct TimerOf {
  std::uintptr_t timer;
  std::uintptr_t window;
};
// `of` is the address of a TimerOf cast to an integer, since ForgetWhere carries a single value.
// The struct must stay alive until ForgetWhere returns, which a local of the caller does.
bool IsThatTimer(const Registration& r, std::uintptr_t of) {
  const auto* timer = reinterpret_cast<const TimerOf*>(of);
  return IsWindowTimer(r, timer->timer, timer->window);
}

struct SetTimerOf : WatchedFunction<SetTimerOf, decltype(&SetTimer)> {
  static constexpr const char* kName = "SetTimer";
  static UINT_PTR Call(Original system, HWND window, UINT_PTR id, UINT milliseconds,
                       TIMERPROC procedure) {
    const UINT_PTR set = system(window, id, milliseconds, procedure);
    // A timer without a procedure only posts WM_TIMER messages and gives the system no code to
    // call, so it is not noted.
    if (set != 0 && procedure != nullptr) {
      // With a window, the caller's id names the timer; without one, the system picks an id and
      // returns it. So id 7 on a window is kept as 7 with that window as owner, while id 7 with no
      // window that returns 31007 is kept as 31007 with owner 0. KillTimer is later given these
      // same values.
      const TimerOf timer{window != nullptr ? id : set, Key(window)};
      // Setting the same id on the same window again replaces the timer, so its earlier note goes
      // first and one KillTimer accounts for it.
      ForgetWhere(&IsThatTimer, Key(&timer));
      Note({RegistrationKind::kWindowTimer, timer.timer, Key(window), Code(procedure)});
    }
    return set;
  }
};
struct KillTimerOf : WatchedFunction<KillTimerOf, decltype(&KillTimer)> {
  static constexpr const char* kName = "KillTimer";
  static BOOL Call(Original system, HWND window, UINT_PTR id) {
    // Both values are needed: two windows may each have a timer 1, and killing one must leave the
    // other's note.
    const TimerOf timer{id, Key(window)};
    ForgetWhere(&IsThatTimer, Key(&timer));
    return system(window, id);
  }
};

// Serves both the W and the A function, which differ in name but take the same arguments. The
// derived entry supplies the name and, by passing itself as Entry, gets a saved system function of
// its own.
template <typename Entry, typename Signature>
struct SetHook : WatchedFunction<Entry, Signature> {
  template <typename System>
  static HHOOK Call(System system, int type, HOOKPROC procedure, HINSTANCE module, DWORD thread) {
    const HHOOK hook = system(type, procedure, module, thread);
    if (hook != nullptr) Note({RegistrationKind::kHook, Key(hook), 0, Code(procedure)});
    return hook;
  }
};
struct SetHookW : SetHook<SetHookW, decltype(&SetWindowsHookExW)> {
  static constexpr const char* kName = "SetWindowsHookExW";
};
struct SetHookA : SetHook<SetHookA, decltype(&SetWindowsHookExA)> {
  static constexpr const char* kName = "SetWindowsHookExA";
};
struct Unhook : WatchedFunction<Unhook, decltype(&UnhookWindowsHookEx)> {
  static constexpr const char* kName = "UnhookWindowsHookEx";
  static BOOL Call(Original system, HHOOK hook) {
    // Hooks and event hooks are logged under different kinds, so each must be forgotten under the
    // kind it was noted with, even if two handles have the same value.
    Forget(RegistrationKind::kHook, Key(hook));
    return system(hook);
  }
};
struct SetEventHook : WatchedFunction<SetEventHook, decltype(&SetWinEventHook)> {
  static constexpr const char* kName = "SetWinEventHook";
  static HWINEVENTHOOK Call(Original system, DWORD first, DWORD last, HMODULE module,
                            WINEVENTPROC procedure, DWORD process, DWORD thread, DWORD flags) {
    const HWINEVENTHOOK hook = system(first, last, module, procedure, process, thread, flags);
    if (hook != nullptr) Note({RegistrationKind::kEventHook, Key(hook), 0, Code(procedure)});
    return hook;
  }
};
struct UnhookEvent : WatchedFunction<UnhookEvent, decltype(&UnhookWinEvent)> {
  static constexpr const char* kName = "UnhookWinEvent";
  static BOOL Call(Original system, HWINEVENTHOOK hook) {
    Forget(RegistrationKind::kEventHook, Key(hook));
    return system(hook);
  }
};

// Classes are looked up again once the plugin is gone: UnregisterClass need
// not be watched.
template <typename Entry, typename Signature>
struct RegisterClassOf : WatchedFunction<Entry, Signature> {
  // Class is deduced as any of the four class structures, plain or extended, wide or narrow. All
  // of them have the hInstance and lpfnWndProc read below, so one body is enough.
  template <typename System, typename Class>
  static ATOM Call(System system, const Class* windowClass) {
    const ATOM atom = system(windowClass);
    // An atom of 0 means that the class was not registered. The instance is kept as owner beside
    // the atom because a class belongs to the module instance that registered it.
    if (atom != 0 && windowClass != nullptr) {
      Note({RegistrationKind::kWindowClass, atom, Key(windowClass->hInstance),
            Code(windowClass->lpfnWndProc)});
    }
    return atom;
  }
};
struct RegisterClassOfW : RegisterClassOf<RegisterClassOfW, decltype(&RegisterClassW)> {
  static constexpr const char* kName = "RegisterClassW";
};
struct RegisterClassOfA : RegisterClassOf<RegisterClassOfA, decltype(&RegisterClassA)> {
  static constexpr const char* kName = "RegisterClassA";
};
struct RegisterClassExOfW : RegisterClassOf<RegisterClassExOfW, decltype(&RegisterClassExW)> {
  static constexpr const char* kName = "RegisterClassExW";
};
struct RegisterClassExOfA : RegisterClassOf<RegisterClassExOfA, decltype(&RegisterClassExA)> {
  static constexpr const char* kName = "RegisterClassExA";
};

// Windows too are looked at again afterwards: whether they still exist, and
// with what procedure.
template <typename Entry, typename Signature>
struct CreateWindowOf : WatchedFunction<Entry, Signature> {
  template <typename System, typename Text>
  static HWND Call(System system, DWORD style, Text className, Text title, DWORD windowStyle, int x,
                   int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                   LPVOID parameter) {
    const HWND window = system(style, className, title, windowStyle, x, y, width, height, parent,
                               menu, instance, parameter);
    // Noted only once creation is over, after the window's procedure has handled WM_CREATE. A
    // child that the plugin creates while handling that message is therefore noted before its
    // parent. No code is kept, as the procedure may change later.
    if (window != nullptr) Note({RegistrationKind::kWindow, Key(window), 0, nullptr});
    return window;
  }
};
struct CreateWindowOfW : CreateWindowOf<CreateWindowOfW, decltype(&CreateWindowExW)> {
  static constexpr const char* kName = "CreateWindowExW";
};
struct CreateWindowOfA : CreateWindowOf<CreateWindowOfA, decltype(&CreateWindowExA)> {
  static constexpr const char* kName = "CreateWindowExA";
};

template <typename Entry, typename Signature>
struct SetWindowLongOf : WatchedFunction<Entry, Signature> {
  template <typename System, typename Value>
  static Value Call(System system, HWND window, int index, Value value) {
    // Other indexes, such as the style or user data, give the system no code to call. The note is
    // made before the call because a caller may need GetLastError to tell a failure from an old
    // value of 0, and this way nothing runs after the system's function to disturb it. Putting an
    // old procedure back is noted as well.
    if (index == GWLP_WNDPROC) Note({RegistrationKind::kWindowProcedure, Key(window), 0, nullptr});
    return system(window, index, value);
  }
};
// At 32 bits SetWindowLongPtr is SetWindowLong, the export.
#if defined(_WIN64)
struct SetWindowLongOfW : SetWindowLongOf<SetWindowLongOfW, decltype(&SetWindowLongPtrW)> {
  static constexpr const char* kName = "SetWindowLongPtrW";
};
struct SetWindowLongOfA : SetWindowLongOf<SetWindowLongOfA, decltype(&SetWindowLongPtrA)> {
  static constexpr const char* kName = "SetWindowLongPtrA";
};
#else
struct SetWindowLongOfW : SetWindowLongOf<SetWindowLongOfW, decltype(&SetWindowLongW)> {
  static constexpr const char* kName = "SetWindowLongW";
};
struct SetWindowLongOfA : SetWindowLongOf<SetWindowLongOfA, decltype(&SetWindowLongA)> {
  static constexpr const char* kName = "SetWindowLongA";
};
#endif

struct SetSubclass : WatchedFunction<SetSubclass, decltype(&SetWindowSubclass)> {
  static constexpr const char* kName = "SetWindowSubclass";
  static BOOL Call(Original system, HWND window, SUBCLASSPROC procedure, UINT_PTR id,
                   DWORD_PTR data) {
    const BOOL set = system(window, procedure, id, data);
    // A subclass is known by window, procedure and id together, so the id goes into detail. The
    // data is left out, because setting the same three again only changes the data.
    if (set) Note({RegistrationKind::kSubclass, Key(window), Key(window), Code(procedure), id});
    return set;
  }
};
// The subclass, for ForgetWhere.
struct SubclassOf {
  std::uintptr_t window;
  const void* procedure;
  std::uintptr_t id;
};
// All three values must agree: with one procedure set on a window under ids 1 and 2, removing id 1
// leaves the note for id 2. As with IsThatTimer, `of` is the address of a struct that the caller
// keeps alive.
bool IsThatSubclass(const Registration& r, std::uintptr_t of) {
  const auto* subclass = reinterpret_cast<const SubclassOf*>(of);
  return r.kind == RegistrationKind::kSubclass && r.key == subclass->window &&
         r.code == subclass->procedure && r.detail == subclass->id;
}
struct RemoveSubclass : WatchedFunction<RemoveSubclass, decltype(&RemoveWindowSubclass)> {
  static constexpr const char* kName = "RemoveWindowSubclass";
  static BOOL Call(Original system, HWND window, SUBCLASSPROC procedure, UINT_PTR id) {
    const SubclassOf subclass{Key(window), Code(procedure), id};
    // Forgets every match, not just the first: setting a subclass twice still leaves one, and a
    // single removal ends it. Console handlers differ, as they are counted.
    ForgetWhere(&IsThatSubclass, Key(&subclass));
    return system(window, procedure, id);
  }
};

}  // namespace

void WatchWindowFunctions(HMODULE module) {
  Redirects<SetTimerOf, KillTimerOf, SetHookW, SetHookA, Unhook, SetEventHook, UnhookEvent,
            RegisterClassOfW, RegisterClassOfA, RegisterClassExOfW, RegisterClassExOfA,
            CreateWindowOfW, CreateWindowOfA, SetWindowLongOfW, SetWindowLongOfA>(module,
                                                                                  L"user32.dll");
  // Needs its own call because Redirects takes one library for its whole list, and these two
  // functions are imported from comctl32.
  Redirects<SetSubclass, RemoveSubclass>(module, L"comctl32.dll");
}

}  // namespace plughost
