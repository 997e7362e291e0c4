/*
 * Measures, on 32-bit x86, how far a called function moves the stack pointer, by subtracting esp
 * as it was just before the call from esp just after it.
 */
#include "tools/host/stack_shift.h"

#if defined(__i386__)
// Callees preserve esi and edi, so both marks survive the call: edi is esp with the arguments
// pushed, esi the esp to restore whatever the callee removed.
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
