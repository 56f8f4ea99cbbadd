#include "detector.h"

#include <new>
#include <tuple>

#include "report.h"

AccessMap g_accessMap;
// No initialiser: zero storage is the free state, usable from load on.
PIN_MUTEX g_accessMapLock;

namespace {

// Releases the table lock however the callback is left.
struct AccessMapHold {
    AccessMapHold() { PIN_MutexLock(&g_accessMapLock); }
    ~AccessMapHold() { PIN_MutexUnlock(&g_accessMapLock); }
    AccessMapHold(const AccessMapHold&) = delete;
    AccessMapHold& operator=(const AccessMapHold&) = delete;
};

}  // namespace

void beforeMemoryAccess(AccessType type, uint32_t tid, uint64_t addr, const Variable_s& variable,
                        const Location_s& location) {
    AccessMapHold hold;
    // Out of memory leaves the table consistent and the callback returns:
    // a record whose backtrace could not be captured stays with the frames
    // gathered so far, since its access is still in flight and can still meet
    // a conflicting one; a record that could not be built is not inserted; a
    // report is cut short where the allocation failed.
    try {
        AccessMap::iterator slot = g_accessMap.lower_bound(addr);
        if (slot == g_accessMap.end() || slot->first != addr) {
            AccessMap::iterator inserted =
                g_accessMap.emplace_hint(slot, std::piecewise_construct, std::forward_as_tuple(addr),
                                         std::forward_as_tuple(type, tid, variable, location));
            THREAD_GetBacktrace(tid, inserted->second.backtrace);
            return;
        }
        const Access_s& pending = slot->second;
        if (pending.type == WRITE || type == WRITE) reportRace(addr, pending, type, tid, variable, location);
    } catch (const std::bad_alloc&) {
    }
}

void afterMemoryAccess(uint32_t tid, uint64_t addr) {
    AccessMapHold hold;
    AccessMap::iterator found = g_accessMap.find(addr);
    if (found != g_accessMap.end() && found->second.thread == tid) g_accessMap.erase(found);
}

void beforeMemoryRead(uint32_t tid, uint64_t addr, uint32_t, const Variable_s& variable,
                      const Location_s& location) {
    beforeMemoryAccess(READ, tid, addr, variable, location);
}

void beforeMemoryWrite(uint32_t tid, uint64_t addr, uint32_t, const Variable_s& variable,
                       const Location_s& location) {
    beforeMemoryAccess(WRITE, tid, addr, variable, location);
}

void afterMemoryRead(uint32_t tid, uint64_t addr, uint32_t, const Variable_s&, const Location_s&) {
    afterMemoryAccess(tid, addr);
}

void afterMemoryWrite(uint32_t tid, uint64_t addr, uint32_t, const Variable_s&, const Location_s&) {
    afterMemoryAccess(tid, addr);
}
