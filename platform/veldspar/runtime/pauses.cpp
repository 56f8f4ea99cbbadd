#include "pauses.h"

#include <time.h>

#include <algorithm>
#include <atomic>

#include "config.h"
#include "running_threads.h"
#include "sampling.h"
#include "signals.h"
#include "symbolizer.h"

namespace {

// The budget's window: a thread's holds take their share of this much of its
// most recent time, at most.
const double kBudgetWindowNs = 100e6;
// What a thread may hold for from its start, whatever its share: a run of a
// few milliseconds, where the share is a fraction of one hold, still holds
// at its releases.
const double kStartCreditNs = 5e6;
// Shorter holds spin: a sleep that short would overshoot by the timer slack.
const uint32_t kSpinBelowUs = 10;

// The backoff levels of release points in each thread, by a hash of their
// return address and the thread's number: each thread holds at its first
// pass of a point (the end of its chunk of a loop, where its first accesses
// are in flight), however often the others did. A collision only shares a
// level.
const uint32_t kReleaseLevelBits = 12;
std::atomic<uint32_t> g_releaseLevels[1u << kReleaseLevelBits];

uint64_t monotonicNs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000 + static_cast<uint64_t>(now.tv_nsec);
}

// A signal that arrives ends the pause (signals.h).
void pauseFor(uint64_t startNs, uint32_t us) {
    uint64_t endNs = startNs + static_cast<uint64_t>(us) * 1000;
    holdStarts();
    if (us < kSpinBelowUs) {
        while (monotonicNs() < endNs && !signalArrivedInHold()) __builtin_ia32_pause();
    } else {
        timespec end = {static_cast<time_t>(endNs / 1000000000), static_cast<long>(endNs % 1000000000)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &end, nullptr) != 0 &&
               !signalArrivedInHold()) {
        }
    }
    holdEnds();
}

}  // namespace

void startHoldCredit(ThreadState_s& thread) {
    thread.holdCreditNs = std::max(kStartCreditNs, g_config.delayUs.maxUs * 1000.0);
    thread.creditAtNs = monotonicNs();
}

void holdAtRelease(ThreadState_s& thread, uintptr_t returnAddress) {
    uint64_t hash =
        (static_cast<uint64_t>(returnAddress) ^ (uint64_t{thread.tid} << 48)) * 0x9e3779b97f4a7c15ull;
    if (takesChoice(thread, g_releaseLevels[hash >> (64 - kReleaseLevelBits)])) holdAccess(thread);
}

void holdAccess(ThreadState_s& thread) {
    uint32_t span = g_config.delayUs.maxUs - g_config.delayUs.minUs;
    // Drawn whether or not the budget allows the hold, so that the choices
    // that follow do not depend on timing.
    uint32_t us = g_config.delayUs.minUs + static_cast<uint32_t>(randomBelow(thread, uint64_t{span} + 1));
    if (us == 0 || g_config.delayShare <= 0) return;
    uint64_t startNs = monotonicNs();
    double capNs =
        std::max(kStartCreditNs, g_config.delayShare * kBudgetWindowNs + g_config.delayUs.maxUs * 1000.0);
    thread.holdCreditNs = std::min(
        capNs, thread.holdCreditNs + g_config.delayShare * static_cast<double>(startNs - thread.creditAtNs));
    thread.creditAtNs = startNs;
    if (thread.holdCreditNs <= 0) return;
    if (!otherThreadMayRun()) return;
    pauseFor(startNs, us);
    // A thread that met the held access may still be loading the symbolizer.
    waitForAwaitedDeliveries();
    thread.holdCreditNs -= static_cast<double>(monotonicNs() - startNs);
}
