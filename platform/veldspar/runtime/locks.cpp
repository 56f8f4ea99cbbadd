/*
 * Stores the runtime's mutexes by their place in the list. A checked build also keeps a per-thread
 * mask of the locks held, which the guards update.
 */
#include "locks.h"

#include "invariants.h"

#include <new>

namespace {

std::mutex g_locks[static_cast<int>(RuntimeLock::count)];

// The locks the thread holds through LockGuard_s, by bit.
__thread uint32_t t_held __attribute__((tls_model("initial-exec")));

}  // namespace

std::mutex& runtimeLock(RuntimeLock lock) { return g_locks[static_cast<int>(lock)]; }

void noteLockTaken(RuntimeLock lock) {
    if (!VELDSPAR_CHECK_INVARIANTS) return;
    // Shifting drops the earlier locks' bits: holding only lock 2 (mask 4), taking 3 gives 0 and
    // passes, taking 2 again gives 1 and fails.
    VELDSPAR_INVARIANT(t_held >> static_cast<int>(lock) == 0,
                       "a thread holding a runtime lock takes only locks after it (locks.h)");
    t_held |= 1u << static_cast<int>(lock);
}

void noteLockReleased(RuntimeLock lock) {
    if (VELDSPAR_CHECK_INVARIANTS) t_held &= ~(1u << static_cast<int>(lock));
}

void lockRuntimeLocksAfter(RuntimeLock held) {
    for (int i = static_cast<int>(held) + 1; i < static_cast<int>(RuntimeLock::count); ++i) g_locks[i].lock();
}

void unlockRuntimeLocksAfter(RuntimeLock held) {
    for (int i = static_cast<int>(RuntimeLock::count) - 1; i > static_cast<int>(held); --i)
        g_locks[i].unlock();
}

void resetRuntimeLocks() {
    // Built anew in place, because unlocking a mutex another thread owns is undefined.
    for (std::mutex& lock : g_locks) new (&lock) std::mutex();
}
