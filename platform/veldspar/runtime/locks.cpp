#include "locks.h"

#include <new>

namespace {

std::mutex g_locks[static_cast<int>(RuntimeLock::count)];

}  // namespace

std::mutex& runtimeLock(RuntimeLock lock) { return g_locks[static_cast<int>(lock)]; }

void lockRuntimeLocksAfter(RuntimeLock held) {
    for (int i = static_cast<int>(held) + 1; i < static_cast<int>(RuntimeLock::count); ++i) g_locks[i].lock();
}

void unlockRuntimeLocksAfter(RuntimeLock held) {
    for (int i = static_cast<int>(RuntimeLock::count) - 1; i > static_cast<int>(held); --i)
        g_locks[i].unlock();
}

void resetRuntimeLocks() {
    for (std::mutex& lock : g_locks) new (&lock) std::mutex();
}
