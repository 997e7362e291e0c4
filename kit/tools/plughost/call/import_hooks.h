// Redirecting a loaded module's imports, as an application verifier does:
// each entry of its import address table that holds a given system function
// is made to hold a replacement of the same signature, so that the module's
// own calls to it can be watched. Other modules' calls are left alone.
#pragma once

#include <windows.h>

#include <cstddef>

namespace plughost {

struct ImportRedirect {
  const wchar_t* library;  // where the system function is, e.g. L"kernel32.dll"
  const char* name;        // its exported name
  void* replacement;       // called instead; same signature and convention
  void** original;         // receives the system's function, for the replacement to call
};

// Finds each function (in libraries already loaded; the others are skipped,
// as the module cannot import from them) and redirects every entry of
// `module`'s import table that holds it. Matching is by address, so an
// import of the same function under another name or through a forwarder is
// redirected too. Gives how many entries were redirected.
int RedirectImports(HMODULE module, const ImportRedirect* redirects, std::size_t count);

template <std::size_t kCount>
int RedirectImports(HMODULE module, const ImportRedirect (&redirects)[kCount]) {
  return RedirectImports(module, redirects, kCount);
}

// A replacement, and where the system's function goes, as ImportRedirect
// holds them.
template <typename Function>
void* ImportReplacement(Function function) {
  return reinterpret_cast<void*>(function);
}
template <typename Function>
void** ImportOriginal(Function* original) {
  return reinterpret_cast<void**>(original);
}

}  // namespace plughost
