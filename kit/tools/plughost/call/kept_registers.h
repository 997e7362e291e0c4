// What the calling convention promises a caller, checked right after each
// guarded call returns, before any of plughost's own code runs: the
// registers a callee must keep (ebx, esi, edi, ebp at 32 bits; rbx, rbp,
// rdi, rsi, r12-r15 and xmm6-xmm15 at 64) hold what they held, and the
// direction flag is clear. The thunk loads each with a value of its own
// before the call, compares after it, then clears the direction flag and
// puts back its caller's registers, so that plughost runs on unharmed.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace plughost {

// Calls `function` with up to four word arguments (cdecl at 32 bits, the
// x64 convention at 64) and gives its result; each register it did not
// keep, and a direction flag it left set, is noted for `exportName`.
std::uintptr_t CallKeepingRegisters(const void* function,
                                    std::initializer_list<std::uintptr_t> arguments,
                                    const wchar_t* exportName);

}  // namespace plughost
