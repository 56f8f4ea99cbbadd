// Atomic accesses against plain ones, both ways: an atomic meets another
// thread's plain flight, and a plain access meets an atomic's flight, in
// conflict (one of the two a write; a read-modify-write or compare-exchange
// is a write). Two atomics never meet. An atomic is never chosen or held;
// its site's first access in each thread opens a flight that lingers from
// before the atomic (below), and otherwise it is delivered only to meet a
// plain flight.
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
// An atomic's flight. The before-call of the site's first access in the
// thread (the pass's check calls for it, as for a plain first access)
// publishes its flight claimed (lingering.h), where no other thread has a
// flight or pending access at the address once the lingering ones it is
// ordered after have ended; under the meeting lock, looking again, it tells
// the tool the before-callback, then stores the stamp S, the epoch it
// increments, all before the atomic executes. It lingers from birth: it
// never counts as open, a release never stamps it again, and it ends as a
// lingering flight does, or at the thread's next atomic at the address (so
// that a loop of atomics stops calling in). Only the thread's first access
// of each site opens one, so the epoch is written once per site and thread.
//
// Why a plain access b of thread B that meets it (B's epoch E < S) races
// with the atomic X of thread A:
//  - b is not ordered before X: b follows its check, which read the
//    flight's publication, and X follows the publication with no code of
//    the program in between, as for a plain flight.
//  - X is not ordered before b: any such path starts at X itself (a release
//    store or read-modify-write that B, or a thread before B, acquires
//    through, an acquire fence after a load that read X included) or at a
//    release after X, and reaches b through an acquire point of B after
//    which B recorded E. The increment to S is sequenced before X, so it
//    happens before that record, which by coherence reads S or later. A
//    stamp taken at X's release check instead, or after X, would not be.
//  - both are not atomic, and they conflict: a data race by the model.
// A release fence before a relaxed store X does not order X before a plain
// read of the same variable that follows an acquire fence after a load
// that read X: the fences synchronise, but X is sequenced after the
// release fence, not before it, so X and the read race; such a read may be
// reported, and is a real race.
//
// Against atomics an atomic's flight is never met: another atomic's look
// (otherFlightsSeenAt) takes it for stale, and an atomic opens no flight
// where another's is. The tool holds its record until it ends; every
// other thread's access there meanwhile either meets it (a race, above),
// does not conflict with it, or is ordered after it and ends it first
// (endOrderedFlightsAt), as for any lingering flight; the owner's own
// later access there ends it.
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
