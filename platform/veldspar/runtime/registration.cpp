/*
 * Each exported C entry point overwrites one slot of g_callbacks, so the latest registration of a
 * kind wins.
 */
#include "registration.h"

#include "export.h"

Callbacks_s g_callbacks;

extern "C" {

VELDSPAR_EXPORT void ACCESS_BeforeMemoryRead(MemoryAccessCallback callback) {
    // Release pairs with the acquire loads in registration.h: a thread that sees the pointer sees
    // what was written before it.
    g_callbacks.beforeRead.store(callback, std::memory_order_release);
}

VELDSPAR_EXPORT void ACCESS_BeforeMemoryWrite(MemoryAccessCallback callback) {
    g_callbacks.beforeWrite.store(callback, std::memory_order_release);
}

VELDSPAR_EXPORT void ACCESS_AfterMemoryRead(MemoryAccessCallback callback) {
    g_callbacks.afterRead.store(callback, std::memory_order_release);
}

VELDSPAR_EXPORT void ACCESS_AfterMemoryWrite(MemoryAccessCallback callback) {
    g_callbacks.afterWrite.store(callback, std::memory_order_release);
}
}
