// The runtime's and the tool's work runs on a stack of the runtime's own
// whenever the program's may be short: a thread started with a small stack,
// a coroutine's, an alternate signal stack. A report needs far more than
// those hold (the symbolizer's line tables alone take over 64 KiB), and the
// program's stack only lends the entries' few frames. Each thread maps its
// own stack when it first needs it and unmaps it at exit; it is never in use
// twice at once, since it is used only inside the runtime, where signals
// wait (signals.cpp) and where instrumented code calls in no further.
#pragma once

#include <cstdint>

#include "thread_state.h"

// Runs call(data), on the runtime's stack unless the program's has room.
void onRuntimeStack(ThreadState_s& thread, void (*call)(void*), void* data);

template <typename Call>
void onRoomyStack(ThreadState_s& thread, Call&& call) {
    onRuntimeStack(
        thread, [](void* data) { (*static_cast<Call*>(data))(); }, &call);
}

// At thread exit.
void releaseRuntimeStack();
