// Which writes are held: each site's first write in each thread, and on
// average one access in --delay-every after that, steered away from sites
// chosen often; and the hold itself, within --delay-budget of the thread's
// recent time (the last 100 ms plus one longest hold), only while another
// thread may run (guest_threads.h).
#pragma once

#include <cstdint>

#include "guest_threads.h"
#include "instructions.h"

void startSampling(GuestThread_s& thread);

// The common case, inline: true, counting it, when the write is neither a
// candidate nor its site's first in the thread.
inline bool passesOver(GuestThread_s& thread, const GuestInstruction_s& instruction) {
    size_t word = instruction.site / 64;
    if (thread.countdown == 0 || word >= thread.seenSites.size() ||
        ((thread.seenSites[word] >> (instruction.site % 64)) & 1) == 0)
        return false;
    --thread.countdown;
    return true;
}

// For a write that passesOver did not pass: true when it is chosen to be held.
bool choosesWrite(GuestThread_s& thread, GuestInstruction_s& instruction);

// Counts one access that cannot be held.
inline void passAccess(GuestThread_s& thread) {
    if (thread.countdown > 0) --thread.countdown;
}

// How long to hold the chosen write, in nanoseconds, or 0 when the budget or
// a lone thread says not to; holdFor sleeps it to an absolute deadline
// (a signal cuts a sleep short), longer while a thread is being started,
// and charges the budget.
uint64_t holdLength(GuestThread_s& thread);
void holdFor(GuestThread_s& thread, uint64_t ns);

uint64_t monotonicNs();
