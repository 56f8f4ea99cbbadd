// One guest access, in the memory callback QEMU runs on the accessing thread
// right after the access: the thread runs nothing more until the callback
// returns. A chosen write is delivered as before-call, hold, after-call
// there, so any access that meets it meanwhile is unordered with it by
// construction; every other access is delivered (before and after at once,
// at the address of the access it met) only when it meets one in flight
// (in_flight.h). Atomic accesses are never delivered, nor plain ones at an
// address atomics touch or that the debug information types as atomic, nor
// those it places in the standard library's atomic code (frames.h).
#pragma once

#include <cstdint>

#include "qemu_api.h"

void onMemoryAccess(unsigned int vcpu, qemu_plugin_meminfo_t info, uint64_t address, void* instruction);

// For --count-accesses: the before-calls made.
uint64_t deliveredAccesses();

// At exit: no delivery starts again, and those under way end first.
void stopDeliveries();

// In a fork child, before its first delivery.
void forgetToolCalls();
