// An exception described in words: its code, its name, and the module and
// offset where it happened. For unhandled-exception filters, in plughost's
// worker and in the test programs, so it allocates nothing.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace packplug {

inline const char* ExceptionName(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
      return "access violation";
    case EXCEPTION_STACK_OVERFLOW:
      return "stack overflow";
    case EXCEPTION_ILLEGAL_INSTRUCTION:
      return "illegal instruction";
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
      return "integer division by zero";
    case EXCEPTION_PRIV_INSTRUCTION:
      return "privileged instruction";
    case EXCEPTION_IN_PAGE_ERROR:
      return "in-page error";
    case EXCEPTION_GUARD_PAGE:
      return "guard page";
    case EXCEPTION_BREAKPOINT:
      return "breakpoint";
    case 0xE06D7363:  // the Microsoft compiler's
    case 0x20474343:  // GCC's, where it unwinds with SEH
      return "C++ exception";
    default:
      return "exception";
  }
}

// Writes "exception 0xC0000005 (access violation) in plugin.dll at offset
// 0x1370" into `out`, or "... at address ..." when no module holds the
// address. Gives what snprintf gives.
inline int DescribeException(const EXCEPTION_RECORD& record, char* out, std::size_t size) {
  char module[MAX_PATH] = "";
  HMODULE owner = nullptr;
  if (GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCSTR>(record.ExceptionAddress), &owner)) {
    GetModuleFileNameA(owner, module, sizeof module);
  }
  const char* name = std::strrchr(module, '\\');
  name = name == nullptr ? module : name + 1;
  const auto code = static_cast<unsigned long>(record.ExceptionCode);
  if (*name == '\0') {
    return std::snprintf(out, size, "exception 0x%08lX (%s) at address %p", code,
                         ExceptionName(record.ExceptionCode), record.ExceptionAddress);
  }
  const auto offset = reinterpret_cast<std::uintptr_t>(record.ExceptionAddress) -
                      reinterpret_cast<std::uintptr_t>(owner);
  return std::snprintf(out, size, "exception 0x%08lX (%s) in %s at offset 0x%llX", code,
                       ExceptionName(record.ExceptionCode), name,
                       static_cast<unsigned long long>(offset));
}

}  // namespace packplug
