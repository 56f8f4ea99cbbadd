// The three entries from instrumented code (site.h): the before- and
// after-call around an access and the release point. Most calls end in the
// before-hook's first lines, after a countdown and a look at the flight
// table. Every call that goes on passes one guard:
//   enterRuntime  nothing is delivered before the runtime has started (an
//                 IFUNC resolver runs before libc is ready), nor inside the
//                 runtime (a tool callback included), nor inside a signal
//                 handler of the program that may have interrupted malloc
//                 or a lock the delivery takes (signals.cpp says which).
//                 Otherwise cancellation is held back (cancellation.h),
//                 the thread is marked inside the runtime and set up on
//                 its first entry.
//   leaveRuntime  ends the open flights that a signal handler's release
//                 made stale meanwhile, clears the mark, lets a
//                 cancellation that arrived meanwhile take effect and
//                 delivers the signals deferred meanwhile (signals.h).
// The entries themselves have no cleanups, as cancellation.h requires.
#include "cancellation.h"
#include "delivery.h"
#include "export.h"
#include "flights.h"
#include "own_flights.h"
#include "pauses.h"
#include "signals.h"
#include "site.h"
#include "site_record.h"
#include "startup.h"
#include "thread_state.h"
#include "threads.h"

namespace {

bool enterRuntime(ThreadState_s& thread) {
    if (thread.inRuntime || thread.signalDepth != 0 || !runtimeStarted()) return false;
    holdBackCancellation(thread);
    thread.inRuntime = true;
    setUpThread(thread);
    return true;
}

void leaveRuntime(ThreadState_s& thread) {
    if (flightsStale(thread)) endOpenFlights(thread);
    thread.inRuntime = false;
    allowCancellation(thread);
    deliverDeferredSignals();
}

}  // namespace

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
    Arrival arrival = seen ? Arrival::countdown : Arrival::first;
    if (__builtin_expect(seen && thread.countdown > 1, 1)) {
        --thread.countdown;
        uint32_t slot = flightSlot(reinterpret_cast<uint64_t>(addr)).load(std::memory_order_relaxed);
        if (__builtin_expect((isWrite(site) ? slot : slot >> kFlightWriteShift) == 0, 1)) return;
        // Most slot hits in a loop are the thread's own flights, and most of
        // the others meet no flight: both end here, before the guard.
        uint64_t address = reinterpret_cast<uint64_t>(addr);
        int own = ownFlightAt(thread, address);
        if (own >= 0 ? ownFlightHides(thread, site, own) : !flightMayBeAt(address)) return;
        arrival = Arrival::slot;
    }
    // One access at a time is pending.
    if (thread.pendingSite != nullptr || !enterRuntime(thread)) return;
    deliverAccess(thread, site, addr, base, frame, arrival);
    leaveRuntime(thread);
}

VELDSPAR_EXPORT void __veldspar_after(veldspar_site* site, void* addr) {
    ThreadState_s& thread = g_threadState;
    if (__builtin_expect(thread.pendingSite != site, 1)) return;
    if (thread.pendingAddr != reinterpret_cast<uint64_t>(addr) || !enterRuntime(thread)) return;
    endPendingAccess(thread);
    leaveRuntime(thread);
}

VELDSPAR_EXPORT void __veldspar_release() {
    ThreadState_s& thread = g_threadState;
    if (thread.openFlights == 0) return;
    // In a signal handler, which may have interrupted the runtime, the tool
    // or malloc, the flights cannot end here; from now on other threads
    // ignore them, and the thread ends them as it leaves the runtime or at
    // its next release.
    if (thread.inRuntime || thread.signalDepth != 0) {
        markFlightsStale(thread);
        return;
    }
    if (!enterRuntime(thread)) return;
    if (anyPausableFlight(thread))
        holdAtRelease(thread, reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
    releaseOpenFlights(thread);
    leaveRuntime(thread);
}
}
