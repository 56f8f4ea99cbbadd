/*
 * Keeps a fixed table of live thread stacks, so that an address can be traced to the thread whose
 * stack holds it. Threads claim and release slots through atomics, without a mutex. Lookups scan
 * the slots used so far and skip cleared ones.
 */
#include "thread_stacks.h"

#include <atomic>

namespace {

// An entry is published by its `high`, written last and cleared first.
struct ThreadStack_s {
    std::atomic<bool> taken;
    std::atomic<uint32_t> tid;
    std::atomic<uint64_t> low;
    std::atomic<uint64_t> high;
};

constexpr size_t kMaxStacks = 1024;
ThreadStack_s g_stacks[kMaxStacks];
// A high-water mark that bounds the scans; it never falls when slots are released.
std::atomic<size_t> g_used{0};  // entries ever taken

}  // namespace

void noteThreadStack(uint32_t tid, uintptr_t low, uintptr_t high) {
    if (low >= high) return;
    // With all 1024 slots taken the loop runs out and the range goes unrecorded.
    for (size_t i = 0; i < kMaxStacks; ++i) {
        bool free = false;
        if (!g_stacks[i].taken.compare_exchange_strong(free, true, std::memory_order_acq_rel)) continue;
        g_stacks[i].tid.store(tid, std::memory_order_relaxed);
        g_stacks[i].low.store(low, std::memory_order_relaxed);
        g_stacks[i].high.store(high, std::memory_order_release);
        size_t used = g_used.load(std::memory_order_relaxed);
        // Taking slot 4 while the mark is 3 raises it to 5; a failed exchange reloads `used`, so a
        // larger mark stays.
        while (used < i + 1 && !g_used.compare_exchange_weak(used, i + 1, std::memory_order_release)) {
        }
        return;
    }
}

void forgetThreadStack(uint32_t tid) {
    size_t used = g_used.load(std::memory_order_acquire);
    for (size_t i = 0; i < used; ++i)
        if (g_stacks[i].high.load(std::memory_order_acquire) != 0 &&
            g_stacks[i].tid.load(std::memory_order_relaxed) == tid) {
            // Cleared before `taken`, or the zero could wipe out the next claimant's `high`.
            g_stacks[i].high.store(0, std::memory_order_release);
            g_stacks[i].taken.store(false, std::memory_order_release);
            return;
        }
}

// The signed 64-bit result fits every 32-bit tid beside -1 for no owner.
int64_t stackOwner(uint64_t address) {
    size_t used = g_used.load(std::memory_order_acquire);
    for (size_t i = 0; i < used; ++i) {
        uint64_t high = g_stacks[i].high.load(std::memory_order_acquire);
        // Also skips cleared entries, since no unsigned address is below 0.
        if (address >= high) continue;
        uint64_t low = g_stacks[i].low.load(std::memory_order_relaxed);
        uint32_t tid = g_stacks[i].tid.load(std::memory_order_relaxed);
        // Rereading `high` rejects an entry that was cleared meanwhile.
        if (address >= low && g_stacks[i].high.load(std::memory_order_acquire) == high) return tid;
    }
    return -1;
}

// Spares the stack containing `address`; `forget` gets each other range after its slot is
// released.
void forgetStacksBut(uint64_t address, void (*forget)(uint64_t low, uint64_t high)) {
    size_t used = g_used.load(std::memory_order_acquire);
    for (size_t i = 0; i < used; ++i) {
        uint64_t high = g_stacks[i].high.load(std::memory_order_acquire);
        uint64_t low = g_stacks[i].low.load(std::memory_order_relaxed);
        if (high == 0 || (address >= low && address < high)) continue;
        g_stacks[i].high.store(0, std::memory_order_release);
        g_stacks[i].taken.store(false, std::memory_order_release);
        forget(low, high);
    }
}

bool onThreadStack(uint64_t address) { return stackOwner(address) >= 0; }

bool threadStackText(uint64_t address, std::string& text) {
    int64_t tid = stackOwner(address);
    if (tid < 0) return false;
    text.assign("(stack of thread ").append(std::to_string(tid)).append(")");
    return true;
}
