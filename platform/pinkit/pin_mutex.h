// The kit's mutex. All-zero storage is the free state, so a mutex in static
// storage can be taken before anything has initialised it. Not recursive.
#pragma once

#include <cstdint>

struct PIN_MUTEX {
    uint32_t state;  // 0 free, 1 held, 2 held with sleepers
};

bool PIN_MutexInit(PIN_MUTEX* mutex);
void PIN_MutexLock(PIN_MUTEX* mutex);
void PIN_MutexUnlock(PIN_MUTEX* mutex);
