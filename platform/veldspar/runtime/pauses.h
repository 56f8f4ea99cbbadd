// The pauses: a chosen access or a release held for --delay-us, so that the
// other threads reach what is in flight, within the budget: a thread starts
// with a few milliseconds of credit and earns --delay-budget percent of the
// time passing, kept to the larger of the start and what a recent window
// earns plus one longest hold, so a thread idle for long banks nothing to
// spend in one burst and a short run still holds; and it pauses only while
// the process runs more than one thread.
#pragma once

#include <cstdint>

#include "thread_state.h"

// The thread's first credit, once, as its sampling starts.
void startHoldCredit(ThreadState_s& thread);

// Pauses a chosen access, unless the thread has spent its share of time.
void holdAccess(ThreadState_s& thread);

// Before a release point ends the thread's open flights: pauses as
// holdAccess does, the less often the more often this point (by its return
// address) has paused, so that the threads still running reach the flights.
void holdAtRelease(ThreadState_s& thread, uintptr_t returnAddress);
