// Signals the program handles, as the runtime's own entries see them
// (protocol at the top of signals.cpp).
#pragma once

#include "thread_state.h"

// The last thing an entry of the runtime does before it returns to the
// program, with inRuntime clear: raises again the signals deferred while the
// thread was inside, so their handlers run now.
void deliverDeferredSignals();

// For the thread's exit handler, after which inRuntime stays set: from now
// on nothing is deferred, and what was is delivered.
void leaveRuntimeForGood();
