// The two entry points the instrumentation calls around every access. Most
// accesses end here after a countdown and a look at the flight table.
#include "delivery.h"
#include "export.h"
#include "flights.h"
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
    // A site never delivered yet has no record: its first access is a
    // candidate whatever the countdown, since a rare racy access may run once.
    // Otherwise a write is one when it would count the countdown down to 0,
    // a read only when the countdown is 0 (in a new thread, or while every
    // access is wanted).
    bool write = isWrite(site);
    if (__builtin_expect(thread.countdown > (write ? 1u : 0u) && site->cache != nullptr, 1)) {
        if (write) --thread.countdown;
        if (__builtin_expect(!flightAt(reinterpret_cast<uint64_t>(addr)), 1)) return;
        deliverBefore(thread, site, addr, base, frame, false);
        return;
    }
    deliverBefore(thread, site, addr, base, frame, true);
}

VELDSPAR_EXPORT void __veldspar_after(veldspar_site* site, void* addr) {
    ThreadState_s& thread = g_threadState;
    if (__builtin_expect(thread.flightSite != site, 1)) return;
    deliverAfter(thread, addr);
}

}
