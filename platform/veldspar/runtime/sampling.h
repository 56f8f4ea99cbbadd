// Which accesses are delivered and held when not every access is: a random
// one in N per thread, steered away from sites chosen recently; and which
// release points pause.
#pragma once

#include "site_record.h"
#include "thread_state.h"

// Seeds the thread's generator from the run's seed and the thread's number.
void startSampling(ThreadState_s& thread);

// How many writes to pass over before the next candidate.
uint64_t drawSkip(ThreadState_s& thread);

// Whether a candidate at this site is chosen: each choice of a site halves
// the chance that its next candidates are.
bool siteTakesChoice(ThreadState_s& thread, SiteRecord_s& record);

// A site's first access in a thread is always chosen, and counts as a
// choice of the site.
void takeFirstChoice(SiteRecord_s& record);

// After a candidate the site passed over: a thread in a hot loop waits the
// longer for its next candidate, the hotter the site.
void passOver(ThreadState_s& thread, const SiteRecord_s& record);

// Pauses a chosen access, unless the thread has spent its share of time.
void holdAccess(ThreadState_s& thread);

// Before a release point ends the thread's open flights: pauses as
// holdAccess does, the less often the more often this point (by its return
// address) has paused, so that the threads still running reach the flights.
void holdAtRelease(ThreadState_s& thread, uintptr_t returnAddress);
