// The variable a delivered access names: the site's own named variable at
// the access's offset, or the registered global that holds the address, or
// none ("", "", 0).
#pragma once

#include <cstdint>

#include "site.h"
#include "thread_state.h"
#include "veldspar.h"

// Where in its named variable an access falls; 0 without one.
uint32_t offsetIn(uint64_t address, const void* base);

// The site's record, or the thread's scratch variable filled in; valid until
// the thread's next call. The site's record must be built.
const Variable_s& variableAt(ThreadState_s& thread, const veldspar_site* site, uint64_t addr,
                             const void* base);

// The same as a copy, for a thread that must leave its scratch alone.
Variable_s variableCopy(const veldspar_site* site, uint64_t addr, const void* base);
