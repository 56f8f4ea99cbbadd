// Which accesses are delivered when not every access is: a random one in N
// per thread, steered away from sites chosen recently.
#pragma once

#include <atomic>

#include "site_record.h"
#include "thread_state.h"

// Seeds the thread's generator from the run's seed and the thread's number,
// once (thread.sampling).
void startSampling(ThreadState_s& thread);

// How many accesses, reads and writes, to pass over before the next candidate.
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

// A choice that each earlier one makes half as likely: true with a chance of
// 2^-level, raising the level (capped) when it is.
bool takesChoice(ThreadState_s& thread, std::atomic<uint32_t>& level);

// A number below `bound` from the thread's generator.
uint64_t randomBelow(ThreadState_s& thread, uint64_t bound);
