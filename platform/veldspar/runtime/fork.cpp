// fork in a multi-threaded program. The child has only the forking thread, so
// it must start clean: no flight or tool record of a thread it lacks, and no
// lock left held by one. Around the fork no tool callback runs (the callback
// gate is closed and drained) and the runtime's own locks are held by the
// forking thread, which releases them on both sides. The forking thread keeps
// its number in the child; threads the child starts are numbered on from the
// parent's count.
#include "fork.h"

#include <pthread.h>

#include <mutex>

#include "callback_gate.h"
#include "cancellation.h"
#include "flights.h"
#include "globals.h"
#include "races.h"
#include "symbolizer.h"
#include "thread_state.h"

namespace {

// One fork at a time passes the gate.
std::mutex g_forkLock;

void prepareFork() {
    ThreadState_s& self = g_threadState;
    holdBackCancellation(self);
    g_forkLock.lock();
    holdSymbolizerLoads();
    closeCallbackGateForFork(self);
    lockRegistrations();
    lockThreads();
    lockFlightBlocks();
    lockRaces();
}

void resumeParent() {
    unlockRaces();
    unlockFlightBlocks();
    unlockThreads();
    unlockRegistrations();
    reopenCallbackGate();
    releaseSymbolizerLoads();
    g_forkLock.unlock();
    allowCancellation(g_threadState);
}

void startChild() {
    ThreadState_s& self = g_threadState;
    reopenCallbackGate();
    unlockRaces();
    unlockFlightBlocks();
    forgetAwaitedDeliveries();
    forgetSymbolizerLoads();
    forgetOtherThreads(self);
    forgetRaces();
    unlockThreads();
    unlockRegistrations();
    g_forkLock.unlock();
    allowCancellation(self);
}

}  // namespace

void watchForks() { pthread_atfork(prepareFork, resumeParent, startChild); }
