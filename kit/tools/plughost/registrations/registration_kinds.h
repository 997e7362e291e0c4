// The kinds of registration a plugin can leave with the system, each a
// callback into its code that must be released before it is unloaded: one
// row a kind, naming it as the unload step's line does. Plain C++ without
// Windows, so that a native program can print the table (plughost_reference
// registrations); watched_*_functions.cpp hold the functions watched for
// each kind.
#pragma once

#include <cstddef>

namespace plughost {

enum class RegistrationKind : int {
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
  kTimerApc,
  kCount,
};

struct RegistrationKindText {
  RegistrationKind kind;
  const char* left;      // the line, %s where the code's address goes
  const char* released;  // what releases it
};

inline constexpr RegistrationKindText kRegistrationKinds[] = {
    {RegistrationKind::kExceptionHandler,
     "a vectored exception handler the plugin added (at %s) is still registered",
     "RemoveVectoredExceptionHandler"},
    {RegistrationKind::kContinueHandler,
     "a vectored continue handler the plugin added (at %s) is still registered",
     "RemoveVectoredContinueHandler"},
    {RegistrationKind::kQueueTimer,
     "a timer-queue timer the plugin created (its callback at %s) was never deleted",
     "DeleteTimerQueueTimer, DeleteTimerQueue(Ex); a one-shot timer that fired is spent"},
    {RegistrationKind::kPoolTimer,
     "a thread-pool timer the plugin created (its callback at %s) was never closed",
     "CloseThreadpoolTimer or CloseThreadpoolCleanupGroupMembers"},
    {RegistrationKind::kPoolWork,
     "thread-pool work the plugin created (its callback at %s) was never closed",
     "CloseThreadpoolWork or CloseThreadpoolCleanupGroupMembers"},
    {RegistrationKind::kPoolWait,
     "a thread-pool wait the plugin created (its callback at %s) was never closed",
     "CloseThreadpoolWait or CloseThreadpoolCleanupGroupMembers"},
    {RegistrationKind::kWait,
     "a wait the plugin registered (RegisterWaitForSingleObject, its callback at %s) was never "
     "unregistered",
     "UnregisterWait(Ex)"},
    {RegistrationKind::kWindowTimer,
     "a timer the plugin set (SetTimer, its procedure at %s) was never killed",
     "KillTimer, or its window destroyed"},
    {RegistrationKind::kHook,
     "a hook the plugin set (SetWindowsHookEx, its procedure at %s) was never removed",
     "UnhookWindowsHookEx"},
    {RegistrationKind::kEventHook,
     "an event hook the plugin set (SetWinEventHook, its procedure at %s) was never removed",
     "UnhookWinEvent"},
    {RegistrationKind::kFlsCallback,
     "a fiber-local storage slot the plugin allocated with a callback (at %s) was never freed",
     "FlsFree"},
    {RegistrationKind::kConsoleHandler,
     "a console control handler the plugin added (at %s) is still registered",
     "SetConsoleCtrlHandler(handler, FALSE)"},
    {RegistrationKind::kWindowClass,
     "a window class the plugin registered (its procedure at %s) is still registered",
     "UnregisterClass (looked up again once the plugin is gone)"},
    {RegistrationKind::kWindow,
     "a window the plugin created (its procedure at %s) was never destroyed",
     "DestroyWindow (looked up again once the plugin is gone)"},
    {RegistrationKind::kWindowProcedure,
     "a window procedure the plugin put on a window (at %s) is still in place",
     "SetWindowLongPtr with the window's own procedure, or the window destroyed"},
    {RegistrationKind::kSubclass,
     "a subclass procedure the plugin put on a window (SetWindowSubclass, at %s) is still in place",
     "RemoveWindowSubclass"},
    {RegistrationKind::kTimerApc,
     "a waitable timer the plugin set with a completion routine (SetWaitableTimer, at %s), which "
     "is queued to the thread that set it, was never cancelled",
     "CancelWaitableTimer or closing the timer; a one-shot timer whose routine ran is spent"},
};

constexpr std::size_t kRegistrationKindCount = static_cast<std::size_t>(RegistrationKind::kCount);
static_assert(sizeof kRegistrationKinds / sizeof kRegistrationKinds[0] == kRegistrationKindCount,
              "one text for each kind");

constexpr bool RegistrationKindsInOrder() {
  for (std::size_t index = 0; index < kRegistrationKindCount; ++index) {
    if (static_cast<std::size_t>(kRegistrationKinds[index].kind) != index) return false;
  }
  return true;
}
static_assert(RegistrationKindsInOrder(), "the texts in the kinds' order");

}  // namespace plughost
