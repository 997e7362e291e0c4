// What the plugin has registered and not released, as its watched calls
// (watched_entry.h) note and forget them, for RegistrationsLeft.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "tools/plughost/registrations/registration_kinds.h"

namespace plughost {

struct Registration {
  RegistrationKind kind;
  std::uintptr_t key;         // the handle, index or object the system gave
  std::uintptr_t owner;       // the timer's queue, the timer's or subclass's window, the
                              // class's instance, or the object's cleanup group; or 0
  const void* code;           // what the system calls
  std::uintptr_t detail = 0;  // the subclass's id
  ULONGLONG firedBy = 0;      // a one-shot timer's due time, after which it is spent
};

void Note(const Registration& registration);
void Forget(RegistrationKind kind, std::uintptr_t key);
// Forgets each registration `released` is true of.
void ForgetWhere(bool (*released)(const Registration&, std::uintptr_t), std::uintptr_t value);
// Forgets the first of `kind` with `key` (one added twice is removed twice).
void ForgetOne(RegistrationKind kind, std::uintptr_t key);
// Forgets everything: a new module is watched.
void ForgetAll();

// Work items queued and not yet finished, and the first one's code; and
// whether the plugin is gone, so that plughost runs none of its callbacks.
extern std::atomic<int> g_workPending;
extern std::atomic<const void*> g_workCode;
extern std::atomic<bool> g_unloaded;

template <typename Pointer>
std::uintptr_t Key(Pointer value) {
  return (std::uintptr_t)(value);
}

template <typename Function>
const void* Code(Function function) {
  return reinterpret_cast<const void*>(function);
}

// The watched functions, for WatchRegistrations: kernel32's and user32's.
void WatchSystemFunctions(HMODULE module);
void WatchWindowFunctions(HMODULE module);

}  // namespace plughost
