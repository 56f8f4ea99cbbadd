// The guest library's one way to the plug-in (guest_calls.h): a raw system
// call, which QEMU answers with -ENOSYS, leaving errno, which the allocator's
// callers may rely on, alone.
#pragma once

#include <cstdint>

#include "guest_calls.h"

inline void guestCall(long call, uintptr_t first = 0, uintptr_t second = 0, uintptr_t third = 0) {
    long result;
    register uintptr_t fourth asm("r10") = third;
    asm volatile("syscall"
                 : "=a"(result)
                 : "0"(VELDSPAR_GUEST_SYSCALL), "D"(call), "S"(first), "d"(second), "r"(fourth)
                 : "rcx", "r11", "memory");
}
