// One watched registration function as one typed entry: where it is, its
// signature, and what its call notes or forgets (registration_log.h). The
// entry's replacement has the function's own signature and convention, and
// its import is redirected to it (import_hooks.h):
//
//   struct AddExceptionHandler
//       : WatchedFunction<AddExceptionHandler, decltype(&AddVectoredExceptionHandler)> {
//     static constexpr const char* kName = "AddVectoredExceptionHandler";
//     static PVOID Call(Original original, ULONG first, PVECTORED_EXCEPTION_HANDLER handler);
//   };
//
// and Redirects<AddExceptionHandler, ...>(module) watches a list of them.
#pragma once

#include <windows.h>

#include "tools/plughost/call/import_hooks.h"

namespace plughost {

template <typename Entry, typename Signature>
struct WatchedFunction;

template <typename Entry, typename Return, typename... Arguments>
struct WatchedFunction<Entry, Return(WINAPI*)(Arguments...)> {
  using Original = Return(WINAPI*)(Arguments...);
  static inline Original original = nullptr;
  static Return WINAPI Replacement(Arguments... arguments) {
    return Entry::Call(original, arguments...);
  }
  static ImportRedirect Redirect(const wchar_t* library) {
    return {library, Entry::kName, ImportReplacement(&Replacement), ImportOriginal(&original)};
  }
};

template <typename... Entries>
void Redirects(HMODULE module, const wchar_t* library) {
  const ImportRedirect redirects[] = {Entries::Redirect(library)...};
  RedirectImports(module, redirects);
}

}  // namespace plughost
