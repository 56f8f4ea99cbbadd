#pragma once

#include <cstdint>
#include <string>

#include "access_map.h"
#include "variable_text.h"

// Prints the report of a race between the access pending at addr and a new
// access of the calling thread. Runs with g_accessMapLock held.
void reportRace(uint64_t addr, const Access_s& pending, AccessType type, uint32_t tid,
                const Variable_s& variable, const Location_s& location);

std::string addressToString(uint64_t addr);
