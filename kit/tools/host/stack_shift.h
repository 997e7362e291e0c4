// How far a call moves its caller's stack pointer, at 32 bits: 0 for a cdecl
// callee (the caller removes the arguments), N for a stdcall one that removed
// N bytes of arguments itself. For plughost's calling-convention check and the
// contract tests.
#pragma once

#include <cstdint>

#if defined(__i386__)
// Pushes the arguments (last first), calls the function, and gives the shift;
// it puts the stack pointer back either way, so the caller runs on unharmed.
extern "C" std::uint32_t StackShiftOfCall(const void* function, std::uint32_t argumentCount,
                                          const std::uintptr_t* arguments);
#endif
