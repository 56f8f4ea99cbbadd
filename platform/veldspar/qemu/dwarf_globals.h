// The program's global variables from its debug information, by address:
// their name and type as source writes them ("long counter", "struct
// counters stats"), and the bytes of them that are atomic (a std::atomic<T>
// or _Atomic object, or such a member or element). Each module in scope is
// read once, when an access first asks about an address in it.
#pragma once

#include <cstdint>
#include <string>

struct GlobalAt_s {
    std::string name;
    std::string type;
    uint64_t offset = 0;
    bool atomic = false;  // the bytes asked about hold an atomic object
};

// False when no global of a module in scope holds the address.
bool globalAt(uint64_t address, uint64_t size, GlobalAt_s& found);
