// The probe is written in assembly so that nothing the compiler does sits
// between the pushes, the call and the reading of the stack pointer. The
// caller's stack pointer is put back from the frame pointer afterwards,
// whatever the function removed, so a wrong count cannot derail the test.
#include "tests/windows/stack_probe.h"

#if defined(__i386__)
asm(R"(
    .text
    .globl _CallAndCountPoppedBytes
    .def _CallAndCountPoppedBytes; .scl 2; .type 32; .endef
_CallAndCountPoppedBytes:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 12(%ebp), %esi        # args
    movl 16(%ebp), %ecx        # count
1:  testl %ecx, %ecx           # push the arguments, last one first
    jz 2f
    decl %ecx
    pushl (%esi,%ecx,4)
    jmp 1b
2:  movl %esp, %edi            # the stack pointer as the function finds it
    movl 8(%ebp), %eax
    call *%eax
    movl %esp, %ecx            # the stack pointer it returned with
    subl %edi, %ecx            # bytes removed
    movl 20(%ebp), %edx
    movl %ecx, (%edx)
    leal -12(%ebp), %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");
#else
// Never called where kStdcallRemovesArguments is false.
extern "C" int32_t CallAndCountPoppedBytes(const void*, const uint32_t*, uint32_t, int32_t* popped) {
    *popped = -1;
    return -1;
}
#endif
