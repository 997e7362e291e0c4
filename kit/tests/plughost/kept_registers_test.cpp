// The call thunk that checks the calling convention's promises, against
// callees that keep them and break them.
#include "tools/plughost/call/kept_registers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace plughost {

std::vector<std::wstring> g_problems;
// The call thunk reports through this function, so it must stay outside the unnamed namespace to
// be linked with. The list is shared, so each test clears it first.
void NoteCallProblem(const std::wstring& problem) { g_problems.push_back(problem); }

namespace {

std::uintptr_t __cdecl Sum(std::uintptr_t a, std::uintptr_t b, std::uintptr_t c, std::uintptr_t d) {
  return a + b + c + d;
}

#if defined(__x86_64__)
// C linkage keeps the name unmangled, so it matches the label in the assembly.
extern "C" std::uintptr_t ClobberRbx();
// Writing ebx also clears the upper half of rbx, and nothing saves it first.
asm(R"(
    .text
    .globl ClobberRbx
ClobberRbx:
    xorl %ebx, %ebx
    xorl %eax, %eax
    ret
)");

#endif

TEST(KeptRegisters, PassesTheArgumentsAndTheResultAndNotesNothingForAKeepingCallee) {
  g_problems.clear();
  // Each argument fills its own decimal digit, so a lost or doubled one shows in 4321.
  EXPECT_EQ(CallKeepingRegisters(reinterpret_cast<const void*>(&Sum), {1, 20, 300, 4000}, L"Sum"),
            4321u);
  EXPECT_TRUE(g_problems.empty());
}

#if defined(__x86_64__)
TEST(KeptRegisters, NamesACalleeSavedRegisterLeftChanged) {
  g_problems.clear();
  CallKeepingRegisters(reinterpret_cast<const void*>(&ClobberRbx), {}, L"Clobber");
  // Fatal, because the next check indexes the first entry.
  ASSERT_EQ(g_problems.size(), 1u);
  EXPECT_NE(g_problems[0].find(L"Clobber changed the callee-saved register rbx"),
            std::wstring::npos);
}

#endif

}  // namespace
}  // namespace plughost
