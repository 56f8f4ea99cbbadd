// How code running inside the guest tells the QEMU plug-in what only the
// guest can see (the allocator's blocks): a system call with a number Linux
// does not have. QEMU hands it to the plug-in's syscall callback with its
// arguments before answering it with -ENOSYS, so a guest library built with
// any compiler can call it, and natively it fails harmlessly.
//
//   syscall(VELDSPAR_GUEST_SYSCALL, VELDSPAR_GUEST_ALLOCATED, address, size, caller)
//   syscall(VELDSPAR_GUEST_SYSCALL, VELDSPAR_GUEST_FREED, address)
//
// caller is the return address of the allocation call in the program.
#pragma once

#define VELDSPAR_GUEST_SYSCALL 0x76656c64L
#define VELDSPAR_GUEST_ALLOCATED 1
#define VELDSPAR_GUEST_FREED 2
