// Makes a crash in a Windows test program a failure that nobody can miss.
//
// Under wine64 a process that crashes after starting a thread can end with
// status 0, so a crash could pass as success. This filter sees every
// exception that no handler took, on any thread, names it on standard error
// and ends the process with a status of its own.
#pragma once

#include <windows.h>

#include <cstdio>

namespace pellomark {

// The exit status of a test program that crashed.
constexpr UINT kCrashExitStatus = 70;

inline LONG WINAPI ReportCrash(EXCEPTION_POINTERS* exception) {
  const EXCEPTION_RECORD* record = exception->ExceptionRecord;
  char module[MAX_PATH] = "an unknown module";
  HMODULE owner = nullptr;
  if (GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCSTR>(record->ExceptionAddress), &owner)) {
    GetModuleFileNameA(owner, module, sizeof module);
  }
  const auto offset = reinterpret_cast<std::uintptr_t>(record->ExceptionAddress) -
                      reinterpret_cast<std::uintptr_t>(owner);
  char line[MAX_PATH + 128];
  const int length = std::snprintf(line, sizeof line,
                                   "\nCRASH: unhandled exception 0x%08lx in %s at offset 0x%llx; "
                                   "the test program stops here\n",
                                   static_cast<unsigned long>(record->ExceptionCode), module,
                                   static_cast<unsigned long long>(offset));
  DWORD written = 0;
  if (length > 0) {
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, static_cast<DWORD>(length), &written, nullptr);
  }
  TerminateProcess(GetCurrentProcess(), kCrashExitStatus);
  return EXCEPTION_EXECUTE_HANDLER;
}

// Call first thing in main: it replaces the C runtime's own filter.
inline void ReportCrashes() { SetUnhandledExceptionFilter(&ReportCrash); }

}  // namespace pellomark
