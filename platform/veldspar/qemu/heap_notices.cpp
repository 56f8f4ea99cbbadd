/*
 * An ordered map of heap blocks by start address lets heapBlockAt trace an inner address to its
 * block and caller, under one lock.
 */
#include "heap_notices.h"

#include <pthread.h>

#include <map>
#include <mutex>

namespace {

struct Block_s {
    uint64_t size;
    uint64_t caller;
};

std::mutex g_lock;
// Never destroyed, so notices arriving during exit still find it.
std::map<uint64_t, Block_s>& g_blocks = *new std::map<uint64_t, Block_s>();

// QEMU forks with the host's fork: the child finds the lock free.
__attribute__((constructor)) void keepLockAcrossFork() {
    pthread_atfork([] { g_lock.lock(); }, [] { g_lock.unlock(); }, [] { g_lock.unlock(); });
}

}  // namespace

void noteAllocated(uint64_t start, uint64_t size, uint64_t caller) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_blocks[start] = Block_s{size, caller};
}

void noteFreed(uint64_t start) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_blocks.erase(start);
}

bool heapBlockAt(uint64_t address, uint64_t& start, uint64_t& caller) {
    std::lock_guard<std::mutex> guard(g_lock);
    // For a block at 0x1000 of size 0x20, 0x1010 steps back to it and matches, while 0x1020 is
    // already outside.
    auto after = g_blocks.upper_bound(address);
    if (after == g_blocks.begin()) return false;
    --after;
    if (address >= after->first + after->second.size) return false;
    start = after->first;
    caller = after->second.caller;
    return true;
}
