// The tool's four callbacks; null until registered.
#pragma once

#include <atomic>

#include "veldspar.h"

// Each slot is atomic on its own: a reader may find a before-callback set and its after-callback
// still null.
struct Callbacks_s {
    std::atomic<MemoryAccessCallback> beforeRead;
    std::atomic<MemoryAccessCallback> beforeWrite;
    std::atomic<MemoryAccessCallback> afterRead;
    std::atomic<MemoryAccessCallback> afterWrite;
};

extern Callbacks_s g_callbacks;

// Loads the slot afresh, so two calls may differ when a registration falls between them.
inline MemoryAccessCallback beforeCallback(bool write) {
    return (write ? g_callbacks.beforeWrite : g_callbacks.beforeRead).load(std::memory_order_acquire);
}

inline MemoryAccessCallback afterCallback(bool write) {
    return (write ? g_callbacks.afterWrite : g_callbacks.afterRead).load(std::memory_order_acquire);
}
