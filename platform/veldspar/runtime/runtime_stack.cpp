#include "runtime_stack.h"

#include <sys/mman.h>

namespace {

// Room the work may take on the program's stack: far below its main
// stack's top a thread runs where the program's own deep calls do.
constexpr uintptr_t kRoomNeeded = 256 * 1024;
constexpr size_t kStackBytes = 1024 * 1024;
constexpr size_t kGuardBytes = 64 * 1024;

__thread unsigned char* t_stack __attribute__((tls_model("initial-exec")));

// Already on the runtime's stack, the work goes on there: a handler that
// runs on it (one deferred until the thread left the runtime, delivered
// before the entry switched back) runs below the frames in use.
bool hasRoom(const ThreadState_s& thread) {
    auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    auto stack = reinterpret_cast<uintptr_t>(t_stack);
    if (here - stack < kStackBytes) return true;
    return here < thread.stackHigh && here >= thread.stackLow && here - thread.stackLow >= kRoomNeeded;
}

// A guard below the stack: an overflow faults rather than writes on.
unsigned char* stackTop() {
    if (t_stack == nullptr) {
        void* memory = mmap(nullptr, kStackBytes, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
        if (memory == MAP_FAILED) return nullptr;
        mprotect(memory, kGuardBytes, PROT_NONE);
        t_stack = static_cast<unsigned char*>(memory);
    }
    return t_stack + kStackBytes;
}

}  // namespace

// data in the first argument register, call in the second, the stack's top in
// the third. The frame pointer keeps the program's frame, so that debuggers
// and frame walks cross over.
extern "C" void veldsparCallOnStack(void* data, void (*call)(void*), void* top);

#if defined(__x86_64__)
asm(R"(
    .text
    .p2align 4
    .type veldsparCallOnStack, @function
veldsparCallOnStack:
    .cfi_startproc
    pushq %rbp
    .cfi_def_cfa_offset 16
    .cfi_offset %rbp, -16
    movq %rsp, %rbp
    .cfi_def_cfa_register %rbp
    movq %rdx, %rsp
    callq *%rsi
    movq %rbp, %rsp
    popq %rbp
    .cfi_def_cfa %rsp, 8
    ret
    .cfi_endproc
    .size veldsparCallOnStack, .-veldsparCallOnStack
)");
#elif defined(__aarch64__)
asm(R"(
    .text
    .p2align 2
    .type veldsparCallOnStack, %function
veldsparCallOnStack:
    .cfi_startproc
    stp x29, x30, [sp, #-16]!
    .cfi_def_cfa_offset 16
    .cfi_offset x29, -16
    .cfi_offset x30, -8
    mov x29, sp
    .cfi_def_cfa_register x29
    mov sp, x2
    blr x1
    mov sp, x29
    ldp x29, x30, [sp], #16
    .cfi_def_cfa sp, 0
    ret
    .cfi_endproc
    .size veldsparCallOnStack, .-veldsparCallOnStack
)");
#else
extern "C" void veldsparCallOnStack(void* data, void (*call)(void*), void*) { call(data); }
#endif

void onRuntimeStack(ThreadState_s& thread, void (*call)(void*), void* data) {
    unsigned char* top = hasRoom(thread) ? nullptr : stackTop();
    if (top == nullptr)
        call(data);
    else
        veldsparCallOnStack(data, call, top);
}

void releaseRuntimeStack() {
    if (t_stack == nullptr) return;
    munmap(t_stack, kStackBytes);
    t_stack = nullptr;
}
