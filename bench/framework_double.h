// A stand-in for libveldspar.so inside the micro-benchmark: it keeps the
// callbacks the plug-in registers and hands out a fixed call stack, so the
// plug-in's own cost is measured without the runtime's.
#pragma once

#include <cstddef>

#include "veldspar.h"

struct RegisteredCallbacks {
    MemoryAccessCallback beforeRead;
    MemoryAccessCallback beforeWrite;
    MemoryAccessCallback afterRead;
    MemoryAccessCallback afterWrite;
};

const RegisteredCallbacks& registeredCallbacks();

// Frames THREAD_GetBacktrace yields from now on, at most kMaxDoubleStackDepth.
constexpr size_t kMaxDoubleStackDepth = 64;
void setDoubleStackDepth(size_t depth);
