/*
 * Records each access in g_accessMap while it is in flight and reports one that conflicts with it.
 * The read and write callbacks pass on to the two shared functions, which hold g_accessMapLock
 * throughout.
 */
#pragma once

#include <cstdint>

#include "access_map.h"

void beforeMemoryRead(uint32_t tid, uint64_t addr, uint32_t size, const Variable_s& variable,
                      const Location_s& location);
void beforeMemoryWrite(uint32_t tid, uint64_t addr, uint32_t size, const Variable_s& variable,
                       const Location_s& location);
void afterMemoryRead(uint32_t tid, uint64_t addr, uint32_t size, const Variable_s& variable,
                     const Location_s& location);
void afterMemoryWrite(uint32_t tid, uint64_t addr, uint32_t size, const Variable_s& variable,
                      const Location_s& location);

void beforeMemoryAccess(AccessType type, uint32_t tid, uint64_t addr, const Variable_s& variable,
                        const Location_s& location);
/* Erases the record only if tid made it, so a second thread's after-call leaves the pending access
   in place. */
void afterMemoryAccess(uint32_t tid, uint64_t addr);
