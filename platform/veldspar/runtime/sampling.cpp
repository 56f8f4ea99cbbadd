#include "sampling.h"

#include <time.h>

#include <algorithm>

#include "config.h"
#include "running_threads.h"
#include "symbolizer.h"

namespace {

const uint32_t kMaxBackoffLevel = 10;
// The budget's window: a thread's holds take their share of this much of its
// most recent time, at most.
const double kBudgetWindowNs = 100e6;
// Shorter holds spin: a sleep that short would overshoot by the timer slack.
const uint32_t kSpinBelowUs = 10;

uint64_t nextRandom(ThreadState_s& thread) {
    uint64_t z = (thread.random += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// A number below `bound`, by multiplication rather than a slow division.
uint64_t randomBelow(ThreadState_s& thread, uint64_t bound) {
    return static_cast<uint64_t>((static_cast<unsigned __int128>(nextRandom(thread)) * bound) >> 64);
}

uint64_t monotonicNs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000 + static_cast<uint64_t>(now.tv_nsec);
}

void pauseFor(uint64_t startNs, uint32_t us) {
    uint64_t endNs = startNs + static_cast<uint64_t>(us) * 1000;
    if (us < kSpinBelowUs) {
        while (monotonicNs() < endNs) __builtin_ia32_pause();
        return;
    }
    timespec end = {static_cast<time_t>(endNs / 1000000000), static_cast<long>(endNs % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &end, nullptr) != 0) {
    }
}

}  // namespace

void startSampling(ThreadState_s& thread) {
    thread.random = g_config.seed.value ^ (static_cast<uint64_t>(thread.tid) * 0xd1b54a32d192ed03ull);
    thread.holdCreditNs = g_config.delayUs.maxUs * 1000.0;
    thread.creditAtNs = monotonicNs();
    thread.sampling = true;
}

uint64_t drawSkip(ThreadState_s& thread) {
    uint64_t every = g_config.delayEvery;
    return every <= 1 ? 0 : randomBelow(thread, 2 * every - 1);
}

namespace {

// A draw rather than a shared count of candidates passed over: a hot site's
// level stays unwritten between its choices, so the threads that run it
// share its cache line instead of passing it back and forth.
bool takesChoice(ThreadState_s& thread, std::atomic<uint32_t>& backoffLevel) {
    uint32_t level = backoffLevel.load(std::memory_order_relaxed);
    if (level != 0 && (nextRandom(thread) >> (64 - level)) != 0) return false;
    if (level < kMaxBackoffLevel) backoffLevel.store(level + 1, std::memory_order_relaxed);
    return true;
}

// The backoff levels of release points, by a hash of their return address;
// a collision only shares a level.
const uint32_t kReleaseLevelBits = 12;
std::atomic<uint32_t> g_releaseLevels[1u << kReleaseLevelBits];

}  // namespace

bool siteTakesChoice(ThreadState_s& thread, SiteRecord_s& record) {
    return takesChoice(thread, record.backoffLevel);
}

void takeFirstChoice(SiteRecord_s& record) {
    uint32_t level = record.backoffLevel.load(std::memory_order_relaxed);
    if (level < kMaxBackoffLevel) record.backoffLevel.store(level + 1, std::memory_order_relaxed);
}

void passOver(ThreadState_s& thread, const SiteRecord_s& record) {
    uint64_t level = record.backoffLevel.load(std::memory_order_relaxed);
    thread.countdown = (thread.countdown - 1) * (level + 1) + 1;
}

void holdAtRelease(ThreadState_s& thread, uintptr_t returnAddress) {
    uint64_t hash = static_cast<uint64_t>(returnAddress) * 0x9e3779b97f4a7c15ull;
    if (takesChoice(thread, g_releaseLevels[hash >> (64 - kReleaseLevelBits)])) holdAccess(thread);
}

void holdAccess(ThreadState_s& thread) {
    uint32_t span = g_config.delayUs.maxUs - g_config.delayUs.minUs;
    // Drawn whether or not the budget allows the hold, so that the choices
    // that follow do not depend on timing.
    uint32_t us = g_config.delayUs.minUs + static_cast<uint32_t>(randomBelow(thread, uint64_t{span} + 1));
    if (us == 0 || g_config.delayShare <= 0) return;
    uint64_t startNs = monotonicNs();
    // The thread earns its share of the time passing as credit, kept to what
    // a recent window earns plus one longest hold: a thread idle for long
    // banks no hold time to spend in one burst.
    double capNs = g_config.delayShare * kBudgetWindowNs + g_config.delayUs.maxUs * 1000.0;
    thread.holdCreditNs = std::min(
        capNs, thread.holdCreditNs + g_config.delayShare * static_cast<double>(startNs - thread.creditAtNs));
    thread.creditAtNs = startNs;
    if (thread.holdCreditNs <= 0) return;
    if (!otherThreadMayRun()) return;
    pauseFor(startNs, us);
    waitForAwaitedDeliveries();
    thread.holdCreditNs -= static_cast<double>(monotonicNs() - startNs);
}
