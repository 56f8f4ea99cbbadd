// The program's global variables from its debug information, by address:
// the part an access reads as ("long counter", "struct stats stats.misses",
// "long samples[3]"), and the bytes of them that are atomic (a std::atomic<T>
// or _Atomic object, or such a member or element). Each module in scope is
// read once, when an access first asks about an address in it.
#pragma once

#include <cstdint>
#include <string>

#include "veldspar.h"

struct GlobalAt_s {
    Variable_s variable;  // as the runtime names a global's part (object_layout.h)
    uint64_t offset = 0;  // from the global's start
    bool atomic = false;  // the bytes asked about hold an atomic object
};

// False when no global of a module in scope holds the address.
bool globalAt(uint64_t address, uint64_t size, GlobalAt_s& found);
