// The named globals that the loaded modules registered, so that an access
// whose site names no variable can still be matched to one by its address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "object_layout.h"
#include "site.h"

struct RegisteredGlobal_s {
    uint64_t start;
    uint64_t end;  // one past the last byte
    std::string name;
    std::string type;
    const veldspar_global* table;  // the registration it came with
    // A record's or an array's, whose parts read as "stats.misses",
    // "samples[3]"; null for other types.
    std::shared_ptr<const OwnedLayout_s> layout;
};

// Copies the table, so its strings need not outlive the registration.
void registerGlobals(const veldspar_global* table, size_t count);

void unregisterGlobals(const veldspar_global* table);

// Frees the tables that registrations replaced. The caller makes sure that no
// thread is inside globalAt or still reading an entry it returned.
void freeReplacedGlobals();

// The global holding `address`, or null; never blocks and never allocates.
// The entry stays readable until freeReplacedGlobals runs.
const RegisteredGlobal_s* globalAt(uint64_t address);
