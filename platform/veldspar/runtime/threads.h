// The threads the runtime knows: numbered in the order they first reach it,
// set up once, kept on a list until they exit, and ended at exit as a
// release would end them.
#pragma once

#include <cstdint>

#include "thread_state.h"

// Numbers the calling thread and records its stack bounds, once; the main
// thread gets 0 from the runtime's constructor.
void setUpThread(ThreadState_s& thread);

// In a fork child: ends the flights of the threads that did not come along
// (telling the tool only when `toolUsable`) and forgets them, so that only
// `self` remains.
void forgetOtherThreads(ThreadState_s& self, bool toolUsable);

// Whether a thread other than `self` (any thread) is inside a tool callback.
bool otherThreadInGate(const ThreadState_s& self);
bool anyThreadInGate();

// Calls visit(thread) for each live thread but `self`, under the thread
// list's lock, until it returns true; whether it did.
bool visitOtherThreads(const ThreadState_s& self, bool (*visit)(const ThreadState_s& thread, void* data),
                       void* data);

// Accesses delivered so far by all threads, the exited ones included.
uint64_t deliveredAccesses();
