// The table of accesses in flight: for each address, the one access that
// found it free, kept until that access's own thread has finished it.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "pin_mutex.h"
#include "veldspar.h"

enum AccessType : int32_t {
    READ = 0,
    WRITE = 1,
};

struct Access_s {
    Access_s(AccessType type, uint32_t thread, const Variable_s& variable, const Location_s& location)
        : type(type), thread(thread), variable(variable), location(location) {}

    AccessType type;
    uint32_t thread;
    Variable_s variable;
    Location_s location;
    std::vector<uint64_t> backtrace;
};

typedef std::map<uint64_t, Access_s> AccessMap;

extern AccessMap g_accessMap;
extern PIN_MUTEX g_accessMapLock;
