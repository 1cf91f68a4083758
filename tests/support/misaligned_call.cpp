#include "tests/support/misaligned_call.h"

// i386, AT&T syntax; the same code serves the ELF and the PE build.
asm(R"(
    .text
    .globl chromelt_call_with_misaligned_stack
chromelt_call_with_misaligned_stack:
    pushl %ebp
    movl  %esp, %ebp
    pushl %esi
    pushl %edi
    movl  8(%ebp), %eax           # the function
    movl  12(%ebp), %esi          # the arguments
    movl  16(%ebp), %ecx          # their count
    leal  0(,%ecx,4), %edx
    movl  %esp, %edi
    subl  %edx, %edi
    subl  $64, %edi
    andl  $-16, %edi
    addl  20(%ebp), %edi          # the stack pointer the call will see, 16k + misalignment
    movl  %edi, %esp
    xorl  %edi, %edi
1:  cmpl  %ecx, %edi
    jge   2f
    movl  (%esi,%edi,4), %edx
    movl  %edx, (%esp,%edi,4)
    incl  %edi
    jmp   1b
2:  call  *%eax
    leal  -8(%ebp), %esp
    popl  %edi
    popl  %esi
    popl  %ebp
    ret
)");
