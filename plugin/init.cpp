#include "detector.h"
#include "pin_mutex.h"
#include "veldspar.h"

// The lock is free from load on, so registering before initialising it is
// safe: a callback delivered in between takes and releases it normally.
extern "C" __attribute__((visibility("default"))) bool init() {
    ACCESS_BeforeMemoryRead(beforeMemoryRead);
    ACCESS_BeforeMemoryWrite(beforeMemoryWrite);
    ACCESS_AfterMemoryRead(afterMemoryRead);
    ACCESS_AfterMemoryWrite(afterMemoryWrite);
    return PIN_MutexInit(&g_accessMapLock);
}
