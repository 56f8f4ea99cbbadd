// Atomic accesses against other threads' plain flights. An atomic access is
// never chosen: it opens no flight, is never held, and is delivered only to
// meet another thread's plain flight in conflict (one of the two a write; a
// read-modify-write or compare-exchange is a write). Two atomics never meet,
// since no atomic is ever published.
//
// The protocol. The before-call (site.h: after the atomic's release check,
// so the thread's own open flights have ended) watches the access when
// another thread's flight at its address conflicts with it: it keeps which
// flights it saw (block, entry, sequence) and sets flight_site. The
// after-call, once the atomic has taken effect and before the pass's record
// of the epoch, takes the epoch E' (read again after an atomic that may
// acquire, VELDSPAR_SITE_ACQUIRE; the thread's record otherwise) and, inside
// the callback gate and under the address's meeting lock, looks again: the access is delivered,
// its before- and after-callback at once, only if every flight at the
// address now is one the before-call saw, still open or lingering with a
// stamp above E', one of them conflicts, no other thread has an access
// pending there, and the race has room (races.h).
//
// Why that is a race, for the flight F of thread A's access a:
//  - a is not ordered after the atomic: F was published before the
//    before-call read it, and a follows its publication with no code of the
//    program in between, so a path from the atomic to a would run back to
//    before the publication the atomic's thread read.
//  - the atomic is not ordered after a: any such path leaves A at a release
//    point after a, whose check ends F or stamps it lingering with S before
//    the release. If the path reaches the atomic (the atomic itself may be
//    the acquire that reads that release), the look after it sees F gone or
//    replaced (a new sequence), or stamped S with E' >= S: by lingering.h's
//    argument, through the atomic itself when it acquires (E' is read after
//    it), else through an earlier acquire point, after which the thread
//    recorded E'.
// The look after the atomic cannot be made before it: an acquire load read
// before a release that comes between the two would take a for unordered.
//
// The tool holds a record of every access delivered until its after-callback
// (detector/: the first delivered at an address, which the later ones are
// reported against), and each such access stays visible meanwhile as a
// published flight or a pending access, which it becomes before its
// before-callback. The atomic's look sees them all, and rejects any it did
// not see before the atomic (its access may be ordered after the atomic);
// so whatever record the tool reports the atomic against is one of the
// flights above. The atomic's own record, which the tool keeps from its
// before- to its after-callback, is never reported against: both callbacks
// run under the meeting lock, under which every other delivery at the
// address makes itself visible before it calls the tool (delivery.cpp).
//
// A plain access that meets an atomic's flight is not looked for: atomics
// open none.
#pragma once

#include <cstdint>

#include "thread_state.h"

// Before the guard: whether the atomic access at `addr` is the site's first
// in the thread, meets its own flight, or may meet another thread's.
bool atomicMayMeet(const ThreadState_s& thread, const veldspar_site* site, uint64_t addr);

// The before-call inside the guard: the atomic's flight, the end of its own
// there, or the look for other threads' plain flights (watchAtomic).
// `frame` is the before-hook's.
void arriveAtomic(ThreadState_s& thread, veldspar_site* site, uint64_t addr, const void* base,
                  uintptr_t frame);

// The before-call's look, inside the guard.
void watchAtomic(ThreadState_s& thread, veldspar_site* site, uint64_t addr, const void* base);

// The after-call of the watched access: the look again and the delivery.
// `frame` is the after-hook's, whose return address is the atomic's position.
void meetAtomic(ThreadState_s& thread, uintptr_t frame);

// Forgets the watch of a thread whose after-call will not come (a jump out
// of a signal handler, thread exit, a thread left behind by fork); whoever
// calls it ends the thread's awaited delivery (symbolizer.h) as well, or
// forgets them all.
void endAtomicWatch(ThreadState_s& thread);
