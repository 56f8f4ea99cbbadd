// Signals the program handles, as the runtime's own entries see them
// (protocol at the top of signals.cpp).
#pragma once

#include <cstdint>

#include "thread_state.h"

// The last thing an entry of the runtime does before it returns to the
// program, with inRuntime clear: raises again the signals deferred while the
// thread was inside, so their handlers run now.
void deliverDeferredSignals();

// Around a hold (pauses.cpp). A signal that arrives during one ends it, and
// its handler then waits until the thread holds none of the program's
// mutexes (running_threads.cpp counts them): the hold kept the mutex longer
// than the program would have, and a handler that waits for a thread that
// needs the mutex would otherwise deadlock where the program never does.
void holdStarts();
void holdEnds();

// The signals deferred during a hold, bit s - 1 for signal s: read on every
// unlock, so inline.
extern __thread uint64_t t_deferredInHold __attribute__((tls_model("initial-exec")));
inline bool signalArrivedInHold() { return __atomic_load_n(&t_deferredInHold, __ATOMIC_RELAXED) != 0; }

// For the thread's exit handler, after which inRuntime stays set: from now
// on nothing is deferred, and what was is delivered.
void leaveRuntimeForGood();
