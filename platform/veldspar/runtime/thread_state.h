// Each thread's own record, kept in initial-exec TLS so the hooks reach it
// with one segment-relative access.
#pragma once

#include <cstddef>
#include <cstdint>

#include "export.h"
#include "site.h"
#include "veldspar.h"

struct FlightBlock_s;
struct Race_s;

// The races whose places one meeting holds (races.h).
struct RaceHolds_s {
    static const uint32_t kMax = 8;
    Race_s* races[kMax];
    uint32_t count;
};

// Another thread's flight as one look saw it, so that a later look can tell
// the same flight still published from a new one in its entry.
struct SeenFlight_s {
    const FlightBlock_s* block;
    uint32_t index;
    uint64_t sequence;
};

struct SeenFlights_s {
    static const uint32_t kMax = RaceHolds_s::kMax;
    SeenFlight_s flights[kMax];
    uint32_t count;
};

// The atomic access between its before- and after-call that may meet the
// plain flights its before-call saw (atomics.h), and those flights.
struct AtomicWatch_s {
    veldspar_site* site;
    uint64_t addr;
    const void* base;
    SeenFlights_s flights;
};

// Begins as struct veldspar_thread: instrumented code reads the first four
// fields itself.
//
// Two kinds of delivered access stay with a thread: its open flights (kept in
// its flight block until the next release, own_flights.h), and its pending
// access, the one between its before- and after-call (the pending* fields,
// delivery.h).
struct ThreadState_s {
    // Accesses left before one takes the slow path; 0 in a fresh thread, so
    // its first access sets the thread up.
    uint64_t countdown;
    // The pending access's site, or null (struct veldspar_thread's flight_site);
    // an atomic site while the thread watches it (atomics.h), which the other
    // threads pass over.
    const veldspar_site* pendingSite;
    // How many delivered accesses stay in flight until the next release.
    uint64_t openFlights;
    // 1 << (tid % 64), the thread's bit in each site's seen_by; 0 until set up.
    uint64_t siteBit;
    uint64_t pendingAddr;    // where it was delivered: its own address or the flight's it met
    uint64_t pendingAccess;  // its own address and size
    uint64_t pendingSize;
    const Variable_s* pendingVariable;
    uint64_t pendingPosition;  // its frame 0, as THREAD_GetBacktrace gives it
    RaceHolds_s pendingHolds;  // the races whose places it holds (races.h)
    // The pending access is published in entry 0 of the thread's flight
    // block (with --flights=0 only).
    bool pendingPublished;
    // Where the thread publishes its flights; null when no block was free.
    FlightBlock_s* flightBlock;
    uint64_t flightSequence;  // flights opened so far
    // Flights kept published past a release (lingering.h), not counted in
    // openFlights: the release check need not call for them.
    uint32_t lingeringFlights;
    // The thread's record of the epoch at its acquire points, and the one
    // its signal handlers' returns make (lingering.h).
    const uint64_t* acquiredEpoch;
    uint64_t handlerEpoch;
    AtomicWatch_s atomicWatch;
    // The before-hook's frame while its callback runs; 0 otherwise.
    uintptr_t accessFrame;
    // The access whose before-callback runs, while accessFrame is set: a
    // report the tool makes there is of this access (races.h).
    const veldspar_site* deliveringSite;
    uint64_t deliveringAddr;
    const Variable_s* deliveringVariable;
    uintptr_t stackLow;
    uintptr_t stackHigh;
    uint32_t tid;
    bool ready;
    bool sampling;  // random and the hold credit are set
    // Set while the runtime runs on this thread (a tool callback included),
    // and for good once the thread has exited: accesses seen then are not
    // delivered.
    bool inRuntime;
    // Set while the thread runs a tool callback (other threads read it when
    // fork or exit waits for the callbacks in progress).
    bool inGate;
    // The thread counts as awaited by the flights (see symbolizer.h).
    bool awaited;
    uint32_t signalDepth;   // program signal handlers running on this thread that deliver nothing
    uint32_t insideLoader;  // dl_iterate_phdr calls running on this thread
    // Nesting of the runtime's cancellation blocks, the word other threads'
    // cancels read (cancellation.h), whether the outermost block holds
    // cancellation back in libc too, and the state to restore there.
    uint32_t cancelBlocks;
    uint32_t cancelWord;
    bool cancelHeldByLibc;
    int savedCancelState;
    int savedCancelType;
    uint64_t random;  // the choice's generator state
    // Hold time the thread may still spend, and when it was last topped up
    // (pauses.h).
    double holdCreditNs;
    uint64_t creditAtNs;
    uint64_t delivered;  // written by the thread only, read by the exit count
    ThreadState_s* next;
    ThreadState_s* previous;
    // A Variable_s for offsets other than the one a site's record holds, and
    // for registered globals; it keeps its string capacity from one access to
    // the next.
    alignas(Variable_s) unsigned char scratchStorage[sizeof(Variable_s)];
};

static_assert(offsetof(ThreadState_s, countdown) == offsetof(veldspar_thread, countdown) &&
                  offsetof(ThreadState_s, pendingSite) == offsetof(veldspar_thread, flight_site) &&
                  offsetof(ThreadState_s, openFlights) == offsetof(veldspar_thread, open_flights) &&
                  offsetof(ThreadState_s, siteBit) == offsetof(veldspar_thread, site_bit),
              "instrumented code reads the thread's state as struct veldspar_thread");

extern __thread ThreadState_s g_threadState __asm__("__veldspar_thread") VELDSPAR_EXPORT
    __attribute__((tls_model("initial-exec")));

inline Variable_s& scratchVariable(ThreadState_s& thread) {
    return *reinterpret_cast<Variable_s*>(thread.scratchStorage);
}
