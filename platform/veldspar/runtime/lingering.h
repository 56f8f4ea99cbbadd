// Lingering flights: an open flight that stays published past its thread's
// release, until every other thread has passed a point where it may have
// acquired since.
//
// The protocol. A process-wide epoch (__veldspar_epoch, starting at 1) is
// incremented by a thread at a release point only when it has flights to
// linger there: each of them takes the incremented value as its stamp S,
// stored in its entry before the release itself happens. Every thread
// records, after each point where it may have acquired (the pass's acquire
// points, runtime/site.h; thread set-up; the return of a signal handler and
// the entry of one that delivers, signals.cpp), the epoch it reads there,
// E. A thread B whose last record is E meets a lingering flight of thread A
// with stamp S only while E < S.
//
// Why that is a race: let a be A's access and R the release that stamped it.
// If some access b of B were ordered after a by happens-before, a path of
// happens-before would run from R (the first release after a) to b, through
// an acquire Q of B after which B recorded E; the increment is sequenced
// before R, so it happens before B's load of the epoch, which by coherence
// reads S or a later value: E >= S. So E < S means no such path: a and b
// race. If b is ordered after R, the same argument shows that B reads the
// stamp S (or a later state of the entry), so it never takes such a flight
// for one still open. The list of acquire points must be complete: a missed
// one is a false report, as a missed release point is for open flights.
//
// A record of 0 (a thread not yet set up) never meets a lingering flight. A
// signal handler may interrupt the pass's load and store of the record and
// store a later value in between, which the interrupted store then
// overwrites; the handler's return records into a field of its own instead
// (handlerEpoch), and a thread's epoch is the larger of the two.
//
// A lingering flight is met by no thread whose epoch is at least its stamp,
// and ends (after-callback, unpublished) when every other thread's epoch is
// at least its stamp, when its thread needs its entry for a new flight
// (oldest lingering first), or as any flight ends. The tool holds its record
// meanwhile, so a chosen access of a thread past its stamp ends it first
// (its after-callback, on the owner's behalf): whoever turns the stamp into
// kClaimedStamp tells the tool, then stores kEndedStamp; the owner
// unpublishes the entry only once it reads kEndedStamp. A claimed entry
// counts as stale for the others, an ended one as absent.
#pragma once

#include <atomic>
#include <cstdint>

#include "export.h"
#include "thread_state.h"

// Written only at a release that lingers flights; read at every acquire point.
extern "C" VELDSPAR_EXPORT std::atomic<uint64_t> __veldspar_epoch;

// The epoch the thread read after its last acquire point; the pass's code
// stores it. Other threads read it through ThreadState_s::acquiredEpoch.
extern __thread uint64_t g_acquiredEpoch __asm__("__veldspar_acquired_epoch") VELDSPAR_EXPORT
    __attribute__((tls_model("initial-exec")));

// At thread set-up, unless the thread recorded already: creation orders
// the thread after its creator.
void recordThreadStart(ThreadState_s& thread);

// After a signal handler of the program returns to the interrupted code, and
// as a handler whose accesses are delivered begins.
void recordHandlerReturn(ThreadState_s& thread);

// The stamp of the flights a release lingers.
uint64_t stampRelease();

const uint64_t kClaimedStamp = ~uint64_t{0} - 1;
const uint64_t kEndedStamp = ~uint64_t{0};

// Whether a thread whose epoch is `epoch` may meet a flight with `stamp`
// (0: open, not lingering; a claimed or ended one is met by no one).
inline bool meetsStamp(uint64_t epoch, uint64_t stamp) {
    return stamp == 0 || (epoch != 0 && epoch < stamp && stamp < kClaimedStamp);
}

// Takes the lingering flight of `stamp` for ending: false if another thread
// took it first.
inline bool claimStamp(std::atomic<uint64_t>& entry, uint64_t stamp) {
    return stamp != 0 && stamp < kClaimedStamp &&
           entry.compare_exchange_strong(stamp, kClaimedStamp, std::memory_order_acq_rel);
}

uint64_t threadEpoch(const ThreadState_s& thread);

// The least epoch of the threads other than `self` that may still meet a
// lingering flight (0 counts as past every stamp): a flight stamped at or
// below it is met by no one.
uint64_t leastOtherEpoch(const ThreadState_s& self);

// Whether the address lies in the main program's loaded segments.
bool inMainProgram(uintptr_t address);

// Whether the site lies in the main program, which is never unloaded: a
// lingering flight may outlast the code that made it, and a library's
// sites go when it is dlclosed.
bool siteStaysMapped(const veldspar_site* site);
