#include "sampling.h"

#include "config.h"

namespace {

const uint32_t kMaxBackoffLevel = 10;

uint64_t nextRandom(ThreadState_s& thread) {
    uint64_t z = (thread.random += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

}  // namespace

void startSampling(ThreadState_s& thread) {
    thread.random = g_config.seed.value ^ (static_cast<uint64_t>(thread.tid) * 0xd1b54a32d192ed03ull);
    thread.sampling = true;
}

uint64_t drawSkip(ThreadState_s& thread) {
    uint64_t every = g_config.delayEvery;
    return every <= 1 ? 0 : randomBelow(thread, 2 * every - 1);
}

// A number below `bound`, by multiplication rather than a slow division.
uint64_t randomBelow(ThreadState_s& thread, uint64_t bound) {
    return static_cast<uint64_t>((static_cast<unsigned __int128>(nextRandom(thread)) * bound) >> 64);
}

// A draw rather than a shared count of candidates passed over: a hot site's
// level stays unwritten between its choices, so the threads that run it
// share its cache line instead of passing it back and forth.
bool takesChoice(ThreadState_s& thread, std::atomic<uint32_t>& backoffLevel) {
    uint32_t level = backoffLevel.load(std::memory_order_relaxed);
    if (level != 0 && (nextRandom(thread) >> (64 - level)) != 0) return false;
    if (level < kMaxBackoffLevel) backoffLevel.store(level + 1, std::memory_order_relaxed);
    return true;
}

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
