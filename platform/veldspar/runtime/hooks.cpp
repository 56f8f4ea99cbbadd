// The two entry points the instrumentation calls around every access. Most
// accesses end here after a countdown and a look at the flight table.
#include "delivery.h"
#include "export.h"
#include "flights.h"
#include "open_flights.h"
#include "site.h"
#include "site_record.h"
#include "thread_state.h"

extern "C" {

// Kept out of line with a frame of its own: the saved return address in that
// frame is the position of the access, where THREAD_GetBacktrace starts.
VELDSPAR_EXPORT __attribute__((noinline)) void __veldspar_before(veldspar_site* site, void* addr,
                                                                 const void* base) {
    ThreadState_s& thread = g_threadState;
    uintptr_t frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    // The inline check's own tests, but the flight slot's: when they pass,
    // the access came for a flight that may conflict with it.
    bool seen = (__atomic_load_n(&site->seen_by, __ATOMIC_RELAXED) & thread.siteBit) != 0;
    if (__builtin_expect(seen && thread.countdown > 1, 1)) {
        --thread.countdown;
        uint32_t slot = flightSlot(reinterpret_cast<uint64_t>(addr)).load(std::memory_order_relaxed);
        if (__builtin_expect((isWrite(site) ? slot : slot >> kFlightWriteShift) == 0, 1)) return;
        // Most slot hits in a loop are the thread's own flights.
        if (ownFlightHides(thread, site, reinterpret_cast<uint64_t>(addr))) return;
        deliverBefore(thread, site, addr, base, frame, Arrival::slot);
        return;
    }
    deliverBefore(thread, site, addr, base, frame, seen ? Arrival::countdown : Arrival::first);
}

VELDSPAR_EXPORT void __veldspar_after(veldspar_site* site, void* addr) {
    ThreadState_s& thread = g_threadState;
    if (__builtin_expect(thread.flightSite != site, 1)) return;
    deliverAfter(thread, addr);
}
}
