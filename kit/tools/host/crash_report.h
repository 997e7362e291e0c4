// Makes a crash in a Windows test program a failure that nobody can miss.
//
// Under wine64 a process that crashes after starting a thread can end with
// status 0, so a crash could pass as success. This filter sees every
// exception that no handler took, on any thread, names it on standard error
// and ends the process with a status of its own.
#pragma once

#include <windows.h>

#include <cstdio>

#include "tools/host/exception_text.h"

namespace packplug {

// The exit status of a test program that crashed.
constexpr UINT kCrashExitStatus = 70;

inline LONG WINAPI ReportCrash(EXCEPTION_POINTERS* exception) {
  char what[MAX_PATH + 128];
  if (DescribeException(*exception->ExceptionRecord, what, sizeof what) < 0) what[0] = '\0';
  char line[sizeof what + 64];
  const int length = std::snprintf(line, sizeof line,
                                   "\nCRASH: unhandled %s; the test program stops here\n", what);
  DWORD written = 0;
  if (length > 0) {
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, static_cast<DWORD>(length), &written, nullptr);
  }
  TerminateProcess(GetCurrentProcess(), kCrashExitStatus);
  return EXCEPTION_EXECUTE_HANDLER;
}

// Call first thing in main: it replaces the C runtime's own filter.
inline void ReportCrashes() { SetUnhandledExceptionFilter(&ReportCrash); }

}  // namespace packplug
