// The table of accesses in flight: for each address, the one access that
// found it free, kept until that access's own thread has finished it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "node_recycling_allocator.h"
#include "pin_mutex.h"
#include "veldspar.h"

enum AccessType : int32_t {
    READ = 0,
    WRITE = 1,
};

struct Access_s {
    // Flattened so the copies of the three strings are built inline; out of
    // line they were a third of the cost of recording an access.
    __attribute__((flatten))
    Access_s(AccessType type, uint32_t thread, const Variable_s& variable, const Location_s& location)
        : type(type), thread(thread), variable(variable), location(location) {}

    AccessType type;
    uint32_t thread;
    Variable_s variable;
    Location_s location;
    std::vector<uint64_t> backtrace;
};

typedef std::map<uint64_t, Access_s, std::less<uint64_t>,
                 NodeRecyclingAllocator<std::pair<const uint64_t, Access_s>>>
    AccessMap;

extern AccessMap g_accessMap;
extern PIN_MUTEX g_accessMapLock;
