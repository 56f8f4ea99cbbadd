// How code running inside the guest tells the QEMU plug-in what only the
// guest can see (the allocator's blocks): a system call with a number Linux
// does not have. QEMU hands it to the plug-in's syscall callback with its
// arguments before answering it with -ENOSYS, so a guest library built with
// any compiler can call it, and natively it fails harmlessly.
//
//   syscall(VELDSPAR_GUEST_SYSCALL, VELDSPAR_GUEST_ALLOCATED, address, size, caller)
//   syscall(VELDSPAR_GUEST_SYSCALL, VELDSPAR_GUEST_FREED, address)
//   syscall(VELDSPAR_GUEST_SYSCALL, VELDSPAR_GUEST_EXITING)
//
// caller is the return address of the allocation call in the program.
// EXITING comes from the last of exit's handlers, after the program's own: an
// exit_group without it is _exit's (or a program's without the guest library).
#pragma once

#define VELDSPAR_GUEST_SYSCALL 0x76656c64L
#define VELDSPAR_GUEST_ALLOCATED 1
#define VELDSPAR_GUEST_FREED 2
#define VELDSPAR_GUEST_EXITING 3
