#include "pin_mutex.h"

#include <windows.h>

namespace {

// An SRW lock in all-zero storage is SRWLOCK_INIT, the free state, which is
// what the kit promises of a mutex nobody has initialised.
static_assert(sizeof(PIN_MUTEX::state) == sizeof(SRWLOCK), "PIN_MUTEX holds one SRW lock");

// As on Linux: a holder usually leaves within a few hundred cycles, so a few
// tries are cheaper than sleeping; after them the SRW lock blocks.
constexpr int kSpins = 100;

SRWLOCK* srwLockOf(PIN_MUTEX* mutex) { return reinterpret_cast<SRWLOCK*>(&mutex->state); }

}  // namespace

bool PIN_MutexInit(PIN_MUTEX* mutex) {
    *srwLockOf(mutex) = SRWLOCK_INIT;
    return true;
}

void PIN_MutexLock(PIN_MUTEX* mutex) {
    SRWLOCK* lock = srwLockOf(mutex);
    for (int i = 0; i < kSpins; ++i) {
        if (TryAcquireSRWLockExclusive(lock)) return;
        YieldProcessor();
    }
    AcquireSRWLockExclusive(lock);
}

void PIN_MutexUnlock(PIN_MUTEX* mutex) { ReleaseSRWLockExclusive(srwLockOf(mutex)); }
