// Tool callbacks run inside a gate that fork and exit close. Closing waits for
// the callbacks already running, so a fork child finds no tool lock held by a
// thread it does not have, and no callback runs into what exit tears down.
//
// A thread marks itself inside (ThreadState_s::inGate) and then looks at the
// gate; a closer shuts the gate and then waits for every mark to clear. One of
// them always sees the other: the closer (the rare side) makes every running
// thread pass a full barrier with membarrier before it reads the marks, so
// the thread's side needs none; where membarrier is not available both sides
// use sequentially consistent order. The same holds for other data a thread
// reads only inside the gate (the tables of globals).
#pragma once

#include "thread_state.h"

// Called once, before any thread enters the gate.
void setUpCallbackGate();

// Makes the marks of threads that entered before now visible to the caller.
void seeGateMarks();

// False once exit has closed the gate; waits while a fork is under way.
bool enterCallbackGate(ThreadState_s& thread);
void leaveCallbackGate(ThreadState_s& thread);

// Runs call() inside the gate, the one way the runtime calls the tool: false,
// without calling, once exit has closed it.
template <typename Call>
bool insideCallbackGate(ThreadState_s& thread, Call call) {
    if (!enterCallbackGate(thread)) return false;
    call();
    leaveCallbackGate(thread);
    return true;
}

// For fork's prepare handler, and its parent and child handlers.
void closeCallbackGateForFork(ThreadState_s& self);
void reopenCallbackGate();
// In a fork child whose tool may have been left mid-callback: no callback
// runs in it again.
void closeCallbackGateInChild();

// At exit: no callback starts again, and the ones running are waited for.
void closeCallbackGateForGood(ThreadState_s& self);
