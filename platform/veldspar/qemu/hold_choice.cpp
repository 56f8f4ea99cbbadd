/*
 * Picks the writes to delay, sets each delay's length and sleeps it. Random state, countdown,
 * seen-site bits and credit are kept per guest thread, while an instruction's backoff level is
 * shared by the threads through relaxed atomics. startSampling comes first, since it seeds the
 * random state and fills the credit that holdLength checks and holdFor charges.
 */
#include "hold_choice.h"

#include <time.h>

#include <algorithm>

#include "settings.h"

namespace {

const uint32_t kMaxLevel = 10;
const double kWindowNs = 100e6;
// A sleep this short would overshoot by the timer slack.
const uint64_t kSpinBelowNs = 10000;
const uint64_t kMaxStartWaitNs = 20000000;
const uint64_t kStartPollNs = 100000;

// xoshiro-style mixing of a counter: cheap, and independent per thread.
uint64_t nextRandom(GuestThread_s& thread) {
    thread.random += 0x9e3779b97f4a7c15ull;
    uint64_t x = thread.random;
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ull;
    return x ^ (x >> 33);
}

// Scales a 64-bit draw to 0..bound-1 by keeping the high half of a 128-bit product, so no division
// is needed; a bound of 0 gives 0.
uint64_t below(GuestThread_s& thread, uint64_t bound) {
    return static_cast<uint64_t>((static_cast<unsigned __int128>(nextRandom(thread)) * bound) >> 64);
}

// Uniform over 0..2*every-2, so the mean is every-1 accesses passed over and then one candidate:
// 100 draws 0..198, mean 99.
uint64_t skipAfterCandidate(GuestThread_s& thread) {
    uint64_t every = g_settings.delayEvery;
    return every <= 1 ? 0 : below(thread, 2 * every - 1);
}

// Load and store are separate, so two threads raising it together may add only one; that merely
// shifts the sampling rate.
void raiseLevel(std::atomic<uint32_t>& level) {
    uint32_t now = level.load(std::memory_order_relaxed);
    if (now < kMaxLevel) level.store(now + 1, std::memory_order_relaxed);
}

bool firstAtSite(GuestThread_s& thread, uint32_t site) {
    size_t word = site / 64;
    uint64_t bit = uint64_t{1} << (site % 64);
    if (word >= thread.seenSites.size()) thread.seenSites.resize(word + 1 + word / 2);
    if ((thread.seenSites[word] & bit) != 0) return false;
    thread.seenSites[word] |= bit;
    return true;
}

}  // namespace

uint64_t monotonicNs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000 + static_cast<uint64_t>(now.tv_nsec);
}

void startSampling(GuestThread_s& thread) {
    thread.random = g_settings.seed.value + 0x632be59bd9b4e019ull * (uint64_t{thread.tid} + 1);
    thread.countdown = skipAfterCandidate(thread);
    thread.holdCreditNs = g_settings.delayUs.maxUs * 1000.0;
    thread.creditAtNs = monotonicNs();
}

bool choosesWrite(GuestThread_s& thread, GuestInstruction_s& instruction) {
    if (firstAtSite(thread, instruction.site)) {
        raiseLevel(instruction.backoffLevel);
        return true;
    }
    if (thread.countdown > 0) {
        --thread.countdown;
        return false;
    }
    thread.countdown = skipAfterCandidate(thread);
    uint32_t level = instruction.backoffLevel.load(std::memory_order_relaxed);
    // The top `level` bits must all be zero: level 3 passes one candidate in 8, level 10 one in
    // 1024. Level 0 is tested first because a shift by 64 is undefined.
    if (level != 0 && (nextRandom(thread) >> (64 - level)) != 0) {
        // A thread in a hot loop waits the longer for its next candidate.
        thread.countdown *= level + 1;
        return false;
    }
    raiseLevel(instruction.backoffLevel);
    return true;
}

uint64_t holdLength(GuestThread_s& thread) {
    uint32_t span = g_settings.delayUs.maxUs - g_settings.delayUs.minUs;
    // Drawn whatever the budget says, so that later choices do not depend on timing.
    uint64_t ns = (g_settings.delayUs.minUs + below(thread, uint64_t{span} + 1)) * 1000;
    double share = g_settings.delayBudget / 100;
    uint64_t now = monotonicNs();
    // With a budget of 5 percent and maxUs 100, the cap is 5,000,000 + 100,000 ns, however long
    // the thread went without a hold.
    double cap = share * kWindowNs + g_settings.delayUs.maxUs * 1000.0;
    thread.holdCreditNs =
        std::min(cap, thread.holdCreditNs + share * static_cast<double>(now - thread.creditAtNs));
    thread.creditAtNs = now;
    // Positive credit is enough, even when smaller than `ns`; the hold may then take it below
    // zero, and no other is granted until time has refilled it.
    if (ns == 0 || share <= 0 || thread.holdCreditNs <= 0 || !otherThreadMayRun()) return 0;
    return ns;
}

namespace {

void sleepUntil(uint64_t end) {
    // Once `end` has passed, the unsigned difference wraps to a huge value, so the spin is skipped
    // and the absolute sleep returns at once.
    if (end - monotonicNs() < kSpinBelowNs) {
        while (monotonicNs() < end) __builtin_ia32_pause();
        return;
    }
    timespec deadline = {static_cast<time_t>(end / 1000000000), static_cast<long>(end % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) != 0) {
    }
}

}  // namespace

// A thread being started may be the one to meet the write: the hold lasts
// until it has started (up to kMaxStartWaitNs), and as long again after.
void holdFor(GuestThread_s& thread, uint64_t ns) {
    uint64_t start = monotonicNs();
    sleepUntil(start + ns);
    if (threadsStarting()) {
        uint64_t giveUp = monotonicNs() + kMaxStartWaitNs;
        while (threadsStarting() && monotonicNs() < giveUp) sleepUntil(monotonicNs() + kStartPollNs);
        sleepUntil(monotonicNs() + ns);
    }
    // Charges the time measured, including the wait for starting threads, not the `ns` asked for.
    thread.holdCreditNs -= static_cast<double>(monotonicNs() - start);
}
