// Flights that outlive their thread. A thread's exit is a release like any
// other: the first accesses it leaves linger past it (lingering.h), met by
// every thread that has not acquired since (a join, a lock, ...), instead of
// ending with the thread. The exiting thread hands its block over as an
// orphan instead of freeing it; the next sweep, at any thread's release or
// exit, ends the orphans' flights that no thread left can meet, as their
// owner would (claim, tell the tool, mark ended, unpublish), and frees a
// block once it is empty. One sweep runs at a time; a thread whose access
// is ordered after an orphan's flight may end it meanwhile
// (endOrderedFlightsAt), and the sweep, as its owner, unpublishes the entry
// only once it reads it ended. Past kMaxOrphans blocks at once, an exiting
// thread ends its flights as before.
#pragma once

#include "thread_state.h"

// At thread exit, after the thread's release lingered its first accesses:
// whether its block, which still has lingering flights, was taken as an
// orphan (the thread then has none).
bool adoptOrphanFlights(ThreadState_s& thread);

// Ends the orphans' flights that no thread can meet any more, or all of
// them (a fork child, which has no other thread), and frees the blocks left
// empty.
void sweepOrphanFlights(ThreadState_s& self, bool all);
