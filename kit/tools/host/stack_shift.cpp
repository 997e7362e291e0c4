#include "tools/host/stack_shift.h"

#if defined(__i386__)
// The direction flag is cleared after the call, before the caller runs on:
// a callee that left it set is named by the guarded calls (kept_registers.h).
asm(R"(
    .text
    .globl _StackShiftOfCall
_StackShiftOfCall:
    pushl %ebp
    movl  %esp, %ebp
    pushl %esi
    pushl %edi
    pushl %ebx
    movl  12(%ebp), %ecx
    movl  16(%ebp), %edx
    movl  %esp, %esi
1:  testl %ecx, %ecx
    jz    2f
    decl  %ecx
    pushl (%edx,%ecx,4)
    jmp   1b
2:  movl  %esp, %edi
    call  *8(%ebp)
    cld
    movl  %esp, %eax
    subl  %edi, %eax
    movl  %esi, %esp
    popl  %ebx
    popl  %edi
    popl  %esi
    popl  %ebp
    ret
)");
#endif
