// fork in a multi-threaded program. The child has only the forking thread, so
// it must start clean: no flight or tool record of a thread it lacks, and no
// lock left held by one. Around the fork no tool callback runs (the callback
// gate is closed and drained, after the fork lock and before the rest, which
// callbacks take) and every other runtime lock (locks.h) is held by the
// forking thread, which releases them on both sides. The forking thread
// keeps its number in the child; threads the child starts are numbered on
// from the parent's count.
#include "fork.h"

#include <pthread.h>

#include "callback_gate.h"
#include "cancellation.h"
#include "flights.h"
#include "locks.h"
#include "races.h"
#include "symbolizer.h"
#include "threads.h"

namespace {

void prepareFork() {
    ThreadState_s& self = g_threadState;
    holdBackCancellation(self);
    runtimeLock(RuntimeLock::fork).lock();
    holdSymbolizerLoads();
    closeCallbackGateForFork(self);
    lockRuntimeLocksAfter(RuntimeLock::fork);
}

void resumeParent() {
    unlockRuntimeLocksAfter(RuntimeLock::fork);
    reopenCallbackGate();
    releaseSymbolizerLoads();
    runtimeLock(RuntimeLock::fork).unlock();
    allowCancellation(g_threadState);
}

void startChild() {
    ThreadState_s& self = g_threadState;
    reopenCallbackGate();
    unlockRuntimeLocksAfter(RuntimeLock::fork);
    forgetAwaitedDeliveries();
    forgetSymbolizerLoads();
    unclaimFlights();
    forgetOtherThreads(self);
    forgetRaces();
    runtimeLock(RuntimeLock::fork).unlock();
    allowCancellation(self);
}

}  // namespace

void watchForks() { pthread_atfork(prepareFork, resumeParent, startChild); }
