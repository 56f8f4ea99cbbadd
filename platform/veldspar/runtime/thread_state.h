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

// Begins as struct veldspar_thread: instrumented code reads the first four
// fields itself.
struct ThreadState_s {
    // Accesses left before one takes the slow path; 0 in a fresh thread, so
    // its first access sets the thread up.
    uint64_t countdown;
    // The delivered access between its before- and after-call, or null.
    const veldspar_site* flightSite;
    // How many delivered accesses stay in flight until the next release.
    uint64_t openFlights;
    // 1 << (tid % 64), the thread's bit in each site's seen_by; 0 until set up.
    uint64_t siteBit;
    uint64_t flightAddr;
    const Variable_s* flightVariable;
    uint64_t flightPosition;  // its frame 0, as THREAD_GetBacktrace gives it
    Race_s* reservedRace;     // the race whose place it holds (races.h), or null
    // The access between its before- and after-call is published in entry 0
    // of the thread's flight block (with --flights=0 only).
    bool flightPublished;
    // Where the thread publishes its flights; null when no block was free.
    FlightBlock_s* flights;
    uint64_t flightSequence;  // flights opened so far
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
    // Set while the runtime or a callback runs on this thread, and for good
    // once the thread has exited: accesses seen then are not delivered.
    bool inCallback;
    // Set while the thread runs a tool callback (other threads read it when
    // fork or exit waits for the callbacks in progress).
    bool inGate;
    // The thread counts as awaited by the flights (see symbolizer.h).
    bool awaited;
    uint32_t signalDepth;   // program signal handlers running on this thread
    uint32_t insideLoader;  // dl_iterate_phdr calls running on this thread
    // Nesting of the runtime's cancellation blocks, and the state to restore.
    uint32_t cancelBlocks;
    int savedCancelState;
    int savedCancelType;
    uint64_t random;  // the choice's generator state
    // Hold time the thread may still spend, and when it was last topped up
    // (see holdAccess).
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
                  offsetof(ThreadState_s, flightSite) == offsetof(veldspar_thread, flight_site) &&
                  offsetof(ThreadState_s, openFlights) == offsetof(veldspar_thread, open_flights) &&
                  offsetof(ThreadState_s, siteBit) == offsetof(veldspar_thread, site_bit),
              "instrumented code reads the thread's state as struct veldspar_thread");

extern __thread ThreadState_s g_threadState __asm__("__veldspar_thread") VELDSPAR_EXPORT
    __attribute__((tls_model("initial-exec")));

inline Variable_s& scratchVariable(ThreadState_s& thread) {
    return *reinterpret_cast<Variable_s*>(thread.scratchStorage);
}

// Numbers the calling thread and records its stack bounds, once; the main
// thread gets 0 from the runtime's constructor.
void setUpThread(ThreadState_s& thread);

// In a fork child: ends the flights of the threads that did not come along
// and forgets them, so that only `self` remains.
void forgetOtherThreads(ThreadState_s& self);

// Whether a thread other than `self` (any thread) is inside a tool callback.
bool otherThreadInGate(const ThreadState_s& self);
bool anyThreadInGate();

// The thread list's lock, held across fork so the child gets a usable one.
void lockThreads();
void unlockThreads();

// Accesses delivered so far by all threads, the exited ones included.
uint64_t deliveredAccesses();

// Another thread's delivered access at `addr` whose frame 0 is `position`,
// between its before- and after-call or open in flight: its site and a copy
// of its variable. Called by a report, inside a callback: such an access
// ends through a callback, which waits for the tool's lock that the reporter
// holds, so what it names stays put meanwhile.
bool metFlightAt(const ThreadState_s& self, uint64_t addr, uint64_t position, const veldspar_site*& site,
                 Variable_s& variable);
