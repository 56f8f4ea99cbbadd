#include "pin_mutex.h"

#include <climits>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr uint32_t kFree = 0;
constexpr uint32_t kHeld = 1;
constexpr uint32_t kContended = 2;

// A holder usually leaves within a few hundred cycles; spinning that long is
// cheaper than a round trip through the kernel.
constexpr int kSpins = 100;

void futexWait(uint32_t* word, uint32_t expected) {
    syscall(SYS_futex, word, FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void futexWakeOne(uint32_t* word) { syscall(SYS_futex, word, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0); }

bool tryTake(uint32_t* word, uint32_t from, uint32_t to) {
    return __atomic_compare_exchange_n(word, &from, to, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED);
}

}  // namespace

bool PIN_MutexInit(PIN_MUTEX* mutex) {
    __atomic_store_n(&mutex->state, kFree, __ATOMIC_RELEASE);
    return true;
}

void PIN_MutexLock(PIN_MUTEX* mutex) {
    if (tryTake(&mutex->state, kFree, kHeld)) return;
    for (int i = 0; i < kSpins; ++i) {
        __builtin_ia32_pause();
        if (__atomic_load_n(&mutex->state, __ATOMIC_RELAXED) == kFree && tryTake(&mutex->state, kFree, kHeld))
            return;
    }
    // From here on the state says "contended" whenever we may sleep, so the
    // releasing thread knows it must wake someone.
    while (__atomic_exchange_n(&mutex->state, kContended, __ATOMIC_ACQUIRE) != kFree)
        futexWait(&mutex->state, kContended);
}

void PIN_MutexUnlock(PIN_MUTEX* mutex) {
    if (__atomic_exchange_n(&mutex->state, kFree, __ATOMIC_RELEASE) == kContended)
        futexWakeOne(&mutex->state);
}
