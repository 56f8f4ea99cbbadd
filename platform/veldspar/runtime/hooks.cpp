// The three entries from instrumented code (site.h): the before- and
// after-call around an access and the release point. Most calls end in the
// before-hook's first lines, after a countdown and a look at the flight
// table. Every call that goes on passes one guard:
//   enterRuntime  nothing is delivered before the runtime has started (an
//                 IFUNC resolver runs before libc is ready), nor inside the
//                 runtime (a tool callback included), nor inside a signal
//                 handler of the program that may have interrupted malloc
//                 or a lock the delivery takes (signals.cpp says which).
//                 Otherwise a fork child that no fork handler cleaned up
//                 is cleaned up (fork.h), cancellation is held back (cancellation.h),
//                 the thread is marked inside the runtime and set up on
//                 its first entry.
//   leaveRuntime  ends the open flights that a signal handler's release
//                 made stale meanwhile, clears the mark, lets a
//                 cancellation that arrived meanwhile take effect and
//                 delivers the signals deferred meanwhile (signals.h).
// Between the two, the work runs on a stack of the runtime's own where the
// program's may be short (runtime_stack.h).
// The entries themselves have no cleanups, as cancellation.h requires.
#include "atomics.h"
#include "cancellation.h"
#include "delivery.h"
#include "export.h"
#include "flights.h"
#include "fork.h"
#include "own_flights.h"
#include "runtime_stack.h"
#include "pauses.h"
#include "signals.h"
#include "site.h"
#include "site_record.h"
#include "startup.h"
#include "symbolizer.h"
#include "thread_state.h"
#include "threads.h"

namespace {

bool enterRuntime(ThreadState_s& thread) {
    if (thread.inRuntime || thread.signalDepth != 0 || !runtimeStarted()) return false;
    noticeUnseenFork();
    holdBackCancellation(thread);
    thread.inRuntime = true;
    setUpThread(thread);
    return true;
}

void leaveRuntime(ThreadState_s& thread) {
    thread.inRuntime = false;
    allowCancellation(thread);
    deliverDeferredSignals();
}

// The work inside the guard, on a roomy stack, and the end of the flights
// that a signal handler's release made stale meanwhile.
template <typename Work>
void runGuarded(ThreadState_s& thread, Work&& work) {
    onRoomyStack(thread, [&] {
        work();
        if (flightsStale(thread)) endOpenFlights(thread);
    });
    leaveRuntime(thread);
}

// The two before-entries' work, inlined into each: `frame` is the entry's
// own, whose saved return address is the position of the access.
__attribute__((always_inline)) inline void beforeAccess(veldspar_site* site, void* addr, const void* base,
                                                        uint64_t size, uintptr_t frame) {
    ThreadState_s& thread = g_threadState;
    if (__builtin_expect(isAtomic(site), 0)) {
        uint64_t address = reinterpret_cast<uint64_t>(addr);
        if (!atomicMayMeet(thread, site, address) || !enterRuntime(thread)) return;
        runGuarded(thread, [&] { arriveAtomic(thread, site, address, base, frame); });
        return;
    }
    // The inline check's own tests, but the flight slot's: when they pass,
    // the access came for a flight that may conflict with it.
    bool seen = (__atomic_load_n(&site->seen_by, __ATOMIC_RELAXED) & thread.siteBit) != 0;
    Arrival arrival = seen ? Arrival::countdown : Arrival::first;
    if (__builtin_expect(seen && thread.countdown > 1, 1)) {
        --thread.countdown;
        uint64_t address = reinterpret_cast<uint64_t>(addr);
        if (__builtin_expect(!slotsMayMeet(thread.flightBlock, address, size, isWrite(site)), 1)) return;
        // Most slot hits in a loop are the thread's own flights, and most of
        // the others meet no flight: both end here, before the guard.
        int own = ownFlightAt(thread, address);
        if (own >= 0 ? ownFlightHides(thread, site, own)
                     : !filterMayMeet(thread.flightBlock, address, size) ||
                           onlyOwnFlightsNear(thread, address, size, isWrite(site)))
            return;
        arrival = Arrival::slot;
    }
    // One access at a time is pending.
    if (thread.pendingSite != nullptr || !enterRuntime(thread)) return;
    runGuarded(thread, [&] { deliverAccess(thread, site, addr, size, base, frame, arrival); });
}

}  // namespace

extern "C" {

// Kept out of line with a frame of their own: the saved return address in
// that frame is the position of the access, where THREAD_GetBacktrace starts.
VELDSPAR_EXPORT __attribute__((noinline)) void __veldspar_before(veldspar_site* site, void* addr,
                                                                 const void* base) {
    // A scalable vector's size is not known at compile time: its first byte
    // stands for it.
    beforeAccess(site, addr, base, site->size != 0 ? site->size : 1,
                 reinterpret_cast<uintptr_t>(__builtin_frame_address(0)));
}

VELDSPAR_EXPORT __attribute__((noinline)) void __veldspar_before_range(veldspar_site* site, void* addr,
                                                                       const void* base, uint64_t length) {
    // A transfer of no bytes is no access.
    if (length == 0) return;
    beforeAccess(site, addr, base, length, reinterpret_cast<uintptr_t>(__builtin_frame_address(0)));
}

VELDSPAR_EXPORT void __veldspar_after(veldspar_site* site, void* addr) {
    ThreadState_s& thread = g_threadState;
    if (__builtin_expect(thread.pendingSite != site, 1)) return;
    if (isAtomic(site)) {
        if (enterRuntime(thread)) {
            uintptr_t frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
            runGuarded(thread, [&] { meetAtomic(thread, frame); });
        } else {
            endAtomicWatch(thread);
            endAwaitedDelivery(thread);
        }
        return;
    }
    if (thread.pendingAccess != reinterpret_cast<uint64_t>(addr) || !enterRuntime(thread)) return;
    runGuarded(thread, [&] { endPendingAccess(thread); });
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
    uintptr_t returnAddress = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
    runGuarded(thread, [&] {
        if (anyPausableFlight(thread)) holdAtRelease(thread, returnAddress);
        releaseOpenFlights(thread);
    });
}
}
