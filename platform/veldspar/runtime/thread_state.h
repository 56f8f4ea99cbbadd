// Each thread's own record, kept in initial-exec TLS so the hooks reach it
// with one segment-relative access.
#ifndef VELDSPAR_THREAD_STATE_H
#define VELDSPAR_THREAD_STATE_H

#include <cstddef>
#include <cstdint>

#include "export.h"
#include "site.h"
#include "veldspar.h"

struct Race_s;

// Begins as struct veldspar_thread: instrumented code reads the first two
// fields itself.
struct ThreadState_s {
    // Accesses left before one takes the slow path; 0 in a fresh thread, so
    // its first access sets the thread up.
    uint64_t countdown;
    // The delivered access between its before- and after-call, or null.
    const veldspar_site* flightSite;
    uint64_t flightAddr;
    const Variable_s* flightVariable;
    // The flight's site while the flight is in the flight table, else null;
    // other threads read it, and flightAddr, under the thread list's lock.
    const veldspar_site* publishedSite;
    // The before-hook's frame while its callback runs; 0 otherwise.
    uintptr_t accessFrame;
    // Frame 0 of the last stack the tool took of this thread's accesses, and
    // the delivery (the count in `delivered`) it was taken in: a report
    // names the flight it met by it.
    uint64_t flightPosition;
    uint64_t positionDelivery;
    // The race whose place the flight holds (races.h), or null.
    Race_s* reservedRace;
    uintptr_t stackLow;
    uintptr_t stackHigh;
    uint32_t tid;
    bool ready;
    bool sampling;         // random and startNs are set
    // Set while the runtime or a callback runs on this thread, and for good
    // once the thread has exited: accesses seen then are not delivered.
    bool inCallback;
    uint64_t random;     // the choice's generator state
    uint64_t startNs;    // when the thread first took a choice
    uint64_t heldNs;     // time spent holding chosen accesses
    uint64_t delivered;  // written by the thread only, read by the exit count
    ThreadState_s* next;
    ThreadState_s* previous;
    // A Variable_s for offsets other than the one a site's record holds, and
    // for registered globals; it keeps its string capacity from one access to
    // the next. scratchSource is the site or global whose strings it holds.
    const void* scratchSource;
    alignas(Variable_s) unsigned char scratchStorage[sizeof(Variable_s)];
};

static_assert(offsetof(ThreadState_s, countdown) == offsetof(veldspar_thread, countdown) &&
                  offsetof(ThreadState_s, flightSite) == offsetof(veldspar_thread, flight_site),
              "instrumented code reads the thread's state as struct veldspar_thread");

extern __thread ThreadState_s g_threadState __asm__("__veldspar_thread") VELDSPAR_EXPORT
    __attribute__((tls_model("initial-exec")));

inline Variable_s& scratchVariable(ThreadState_s& thread) {
    return *reinterpret_cast<Variable_s*>(thread.scratchStorage);
}

// Numbers the calling thread and records its stack bounds; the main thread
// gets 0 from the runtime's constructor.
void setUpThread(ThreadState_s& thread);

// Accesses delivered so far by all threads, the exited ones included.
uint64_t deliveredAccesses();

// Another thread's delivered access in flight at `addr` whose stack began at
// `position`, as the tool took it: its site and a copy of its variable.
// Such a thread waits for the tool's lock, which the caller holds, to end its
// flight, so what it points to stays put meanwhile.
bool otherFlightAt(const ThreadState_s& self, uint64_t addr, uint64_t position,
                   const veldspar_site*& site, Variable_s& variable);

#endif
