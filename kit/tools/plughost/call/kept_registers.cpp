#include "tools/plughost/call/kept_registers.h"

#include <cstddef>
#include <string>

#include "tools/plughost/call/call_state.h"

// The thunk: (function, arguments[4], changed*) -> the function's result;
// *changed has a bit for each register the callee did not keep, in the
// order of kRegisterNames, and kDirectionFlag when it left the flag set.
extern "C" std::uintptr_t KeptRegistersCall(const void* function, const std::uintptr_t* arguments,
                                            std::uint32_t* changed);

#if defined(__x86_64__)
// With its unwind information (.seh_*), so that a fault in the plugin's call
// is dispatched past this frame to plughost's handlers: without it the
// system would take the thunk for a leaf and lose the stack.
asm(R"(
    .text
    .globl KeptRegistersCall
    .def KeptRegistersCall; .scl 2; .type 32; .endef
    .seh_proc KeptRegistersCall
KeptRegistersCall:
    pushq %rbp
    .seh_pushreg %rbp
    pushq %rbx
    .seh_pushreg %rbx
    pushq %rsi
    .seh_pushreg %rsi
    pushq %rdi
    .seh_pushreg %rdi
    pushq %r12
    .seh_pushreg %r12
    pushq %r13
    .seh_pushreg %r13
    pushq %r14
    .seh_pushreg %r14
    pushq %r15
    .seh_pushreg %r15
    subq  $232, %rsp
    .seh_stackalloc 232
    movdqu %xmm6, 48(%rsp)
    .seh_savexmm %xmm6, 48
    movdqu %xmm7, 64(%rsp)
    .seh_savexmm %xmm7, 64
    movdqu %xmm8, 80(%rsp)
    .seh_savexmm %xmm8, 80
    movdqu %xmm9, 96(%rsp)
    .seh_savexmm %xmm9, 96
    movdqu %xmm10, 112(%rsp)
    .seh_savexmm %xmm10, 112
    movdqu %xmm11, 128(%rsp)
    .seh_savexmm %xmm11, 128
    movdqu %xmm12, 144(%rsp)
    .seh_savexmm %xmm12, 144
    movdqu %xmm13, 160(%rsp)
    .seh_savexmm %xmm13, 160
    movdqu %xmm14, 176(%rsp)
    .seh_savexmm %xmm14, 176
    movdqu %xmm15, 192(%rsp)
    .seh_savexmm %xmm15, 192
    .seh_endprologue
    movq  %r8, 32(%rsp)
    movq  %rcx, %rax
    movq  %rdx, %r10
    movq  (%r10), %rcx
    movq  8(%r10), %rdx
    movq  16(%r10), %r8
    movq  24(%r10), %r9
    movabsq $0x5AFE0001C0DE0001, %rbx
    movabsq $0x5AFE0002C0DE0002, %rbp
    movabsq $0x5AFE0003C0DE0003, %rsi
    movabsq $0x5AFE0004C0DE0004, %rdi
    movabsq $0x5AFE0005C0DE0005, %r12
    movabsq $0x5AFE0006C0DE0006, %r13
    movabsq $0x5AFE0007C0DE0007, %r14
    movabsq $0x5AFE0008C0DE0008, %r15
    movq  %rbx, %xmm6
    movq  %rbp, %xmm7
    movq  %rsi, %xmm8
    movq  %rdi, %xmm9
    movq  %r12, %xmm10
    movq  %r13, %xmm11
    movq  %r14, %xmm12
    movq  %r15, %xmm13
    movq  %rbx, %xmm14
    movq  %rbp, %xmm15
    pxor  %xmm14, %xmm15
    call  *%rax
    movq  %rax, 224(%rsp)
    xorl  %r10d, %r10d
    movabsq $0x5AFE0001C0DE0001, %r11
    cmpq  %r11, %rbx
    je    1f
    orl   $0x1, %r10d
1:  movabsq $0x5AFE0002C0DE0002, %r11
    cmpq  %r11, %rbp
    je    1f
    orl   $0x2, %r10d
1:  movabsq $0x5AFE0003C0DE0003, %r11
    cmpq  %r11, %rsi
    je    1f
    orl   $0x4, %r10d
1:  movabsq $0x5AFE0004C0DE0004, %r11
    cmpq  %r11, %rdi
    je    1f
    orl   $0x8, %r10d
1:  movabsq $0x5AFE0005C0DE0005, %r11
    cmpq  %r11, %r12
    je    1f
    orl   $0x10, %r10d
1:  movabsq $0x5AFE0006C0DE0006, %r11
    cmpq  %r11, %r13
    je    1f
    orl   $0x20, %r10d
1:  movabsq $0x5AFE0007C0DE0007, %r11
    cmpq  %r11, %r14
    je    1f
    orl   $0x40, %r10d
1:  movabsq $0x5AFE0008C0DE0008, %r11
    cmpq  %r11, %r15
    je    1f
    orl   $0x80, %r10d
1:  movq  %xmm6, %rax
    movabsq $0x5AFE0001C0DE0001, %r11
    cmpq  %r11, %rax
    je    1f
    orl   $0x100, %r10d
1:  movq  %xmm7, %rax
    movabsq $0x5AFE0002C0DE0002, %r11
    cmpq  %r11, %rax
    je    1f
    orl   $0x200, %r10d
1:  movq  %xmm8, %rax
    movabsq $0x5AFE0003C0DE0003, %r11
    cmpq  %r11, %rax
    je    1f
    orl   $0x400, %r10d
1:  movq  %xmm9, %rax
    movabsq $0x5AFE0004C0DE0004, %r11
    cmpq  %r11, %rax
    je    1f
    orl   $0x800, %r10d
1:  movq  %xmm10, %rax
    movabsq $0x5AFE0005C0DE0005, %r11
    cmpq  %r11, %rax
    je    1f
    orl   $0x1000, %r10d
1:  movq  %xmm11, %rax
    movabsq $0x5AFE0006C0DE0006, %r11
    cmpq  %r11, %rax
    je    1f
    orl   $0x2000, %r10d
1:  movq  %xmm12, %rax
    movabsq $0x5AFE0007C0DE0007, %r11
    cmpq  %r11, %rax
    je    1f
    orl   $0x4000, %r10d
1:  movq  %xmm13, %rax
    movabsq $0x5AFE0008C0DE0008, %r11
    cmpq  %r11, %rax
    je    1f
    orl   $0x8000, %r10d
1:  movq  %xmm14, %rax
    movabsq $0x5AFE0001C0DE0001, %r11
    cmpq  %r11, %rax
    je    1f
    orl   $0x10000, %r10d
1:  movq  %xmm15, %rax
    movabsq $0x0000000300000003, %r11
    cmpq  %r11, %rax
    je    1f
    orl   $0x20000, %r10d
1:  pushfq
    popq  %r11
    testq $0x400, %r11
    jz    1f
    orl   $0x40000, %r10d
    cld
1:  movq  32(%rsp), %r11
    movl  %r10d, (%r11)
    movq  224(%rsp), %rax
    movdqu 48(%rsp), %xmm6
    movdqu 64(%rsp), %xmm7
    movdqu 80(%rsp), %xmm8
    movdqu 96(%rsp), %xmm9
    movdqu 112(%rsp), %xmm10
    movdqu 128(%rsp), %xmm11
    movdqu 144(%rsp), %xmm12
    movdqu 160(%rsp), %xmm13
    movdqu 176(%rsp), %xmm14
    movdqu 192(%rsp), %xmm15
    addq  $232, %rsp
    popq  %r15
    popq  %r14
    popq  %r13
    popq  %r12
    popq  %rdi
    popq  %rsi
    popq  %rbx
    popq  %rbp
    ret
    .seh_endproc
)");
#elif defined(__i386__)
// The caller's frame is found again above the arguments by a marker word,
// whether the callee removed them (stdcall) or not.
asm(R"(
    .text
    .globl _KeptRegistersCall
_KeptRegistersCall:
    pushl %ebp
    movl  %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl  12(%ebp), %edx
    pushl %ebp
    pushl $0x5AFEF4A3
    pushl 12(%edx)
    pushl 8(%edx)
    pushl 4(%edx)
    pushl (%edx)
    movl  8(%ebp), %eax
    movl  $0x5AFE0001, %ebx
    movl  $0x5AFE0003, %esi
    movl  $0x5AFE0004, %edi
    movl  $0x5AFE0002, %ebp
    call  *%eax
    xorl  %ecx, %ecx
    cmpl  $0x5AFE0001, %ebx
    je    1f
    orl   $0x1, %ecx
1:  cmpl  $0x5AFE0002, %ebp
    je    1f
    orl   $0x2, %ecx
1:  cmpl  $0x5AFE0003, %esi
    je    1f
    orl   $0x4, %ecx
1:  cmpl  $0x5AFE0004, %edi
    je    1f
    orl   $0x8, %ecx
1:  pushfl
    popl  %edx
    testl $0x400, %edx
    jz    1f
    orl   $0x40000, %ecx
    cld
1:  movl  $8, %edx
2:  cmpl  $0x5AFEF4A3, (%esp)
    je    3f
    addl  $4, %esp
    decl  %edx
    jnz   2b
3:  addl  $4, %esp
    popl  %ebp
    movl  16(%ebp), %edx
    movl  %ecx, (%edx)
    leal  -12(%ebp), %esp
    popl  %edi
    popl  %esi
    popl  %ebx
    popl  %ebp
    ret
)");
#endif

namespace plughost {
namespace {

constexpr std::uint32_t kDirectionFlag = 0x40000;
#if defined(__x86_64__)
constexpr const wchar_t* kRegisterNames[] = {
    L"rbx",  L"rbp",  L"rsi",  L"rdi",   L"r12",   L"r13",   L"r14",   L"r15",   L"xmm6",
    L"xmm7", L"xmm8", L"xmm9", L"xmm10", L"xmm11", L"xmm12", L"xmm13", L"xmm14", L"xmm15"};
#else
constexpr const wchar_t* kRegisterNames[] = {L"ebx", L"ebp", L"esi", L"edi"};
#endif

}  // namespace

std::uintptr_t CallKeepingRegisters(const void* function,
                                    std::initializer_list<std::uintptr_t> arguments,
                                    const wchar_t* exportName) {
  std::uintptr_t words[4] = {};
  std::size_t at = 0;
  for (const std::uintptr_t argument : arguments) {
    if (at < 4) words[at++] = argument;
  }
  std::uint32_t changed = 0;
  const std::uintptr_t result = KeptRegistersCall(function, words, &changed);
  if (changed == 0) return result;
  const std::wstring who = exportName;
  std::wstring registers;
  for (std::size_t bit = 0; bit < sizeof kRegisterNames / sizeof kRegisterNames[0]; ++bit) {
    if ((changed & (1u << bit)) == 0) continue;
    registers += (registers.empty() ? L"" : L", ") + std::wstring(kRegisterNames[bit]);
  }
  if (!registers.empty()) {
    NoteCallProblem(who + L" changed the callee-saved register" +
                    (registers.find(L',') != std::wstring::npos ? L"s " : L" ") + registers +
                    L" and returned without putting it back (the calling convention says a "
                    L"callee keeps it)");
  }
  if ((changed & kDirectionFlag) != 0) {
    NoteCallProblem(who +
                    L" returned with the direction flag set (std without cld): the calling "
                    L"convention says it is clear, and the host's own copies would run backwards");
  }
  return result;
}

}  // namespace plughost
