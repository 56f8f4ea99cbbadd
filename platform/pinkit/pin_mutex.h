// The kit's mutex. All-zero storage is the free state, so a mutex in static
// storage can be taken before anything has initialised it. Not recursive.
#pragma once

#include <cstdint>

struct PIN_MUTEX {
#ifdef _WIN32
    void* state;  // a Win32 SRW lock, null when free
#else
    uint32_t state;  // a futex word: 0 free, 1 held, 2 held with sleepers
#endif
};

bool PIN_MutexInit(PIN_MUTEX* mutex);
void PIN_MutexLock(PIN_MUTEX* mutex);
void PIN_MutexUnlock(PIN_MUTEX* mutex);
