/*
 * Maps block starts to one-word records and answers which block holds a given address. A start
 * picks a region, mapped on first use, and then its granule's word, which packs number, offset and
 * size. A block longer than probeSpan also goes into an array under largeLock, since the backward
 * probe from an address could stop short of its start. Keeping and forgetting change the word
 * first and the array second, while blockHolding asks the array first and then probes the words.
 */
#include "block_shadow.h"

#include <sys/mman.h>

#include <algorithm>

namespace {

// Anonymous memory reads as zero, which is the word for no block, so a new region needs no
// initialising.
void* mapped(size_t bytes) {
    void* memory =
        mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return memory == MAP_FAILED ? nullptr : memory;
}

// With granuleBits 4 a region has 1 << 26 words, 512 MiB of address space.
uint64_t regionWords(const BlockShadow_s& shadow) {
    return uint64_t(1) << (BlockShadow_s::kRegionBits - shadow.granuleBits);
}

// Threads may race to map one region. The exchange lets one mapping win, and the loser unmaps its
// own and uses the winner's, which the failed exchange left in existing.
__attribute__((noinline)) std::atomic<uint64_t>* mapRegion(const BlockShadow_s& shadow,
                                                           std::atomic<std::atomic<uint64_t>*>& region) {
    size_t bytes = regionWords(shadow) * sizeof(uint64_t);
    auto* fresh = static_cast<std::atomic<uint64_t>*>(mapped(bytes));
    if (fresh == nullptr) return nullptr;
    std::atomic<uint64_t>* existing = nullptr;
    if (region.compare_exchange_strong(existing, fresh, std::memory_order_acq_rel)) return fresh;
    munmap(fresh, bytes);
    return existing;
}

// The shadow word of the granule holding `address`, or null where no
// block was kept in its region; with `create`, the region's shadow is mapped.
inline std::atomic<uint64_t>* wordOf(BlockShadow_s& shadow, uint64_t address, bool create) {
    // An address of 47 bits or more would index past the end of regions.
    if (address >> BlockShadow_s::kAddressBits != 0) return nullptr;
    std::atomic<std::atomic<uint64_t>*>& region = shadow.regions[address >> BlockShadow_s::kRegionBits];
    std::atomic<uint64_t>* words = region.load(std::memory_order_acquire);
    if (words == nullptr && create) words = mapRegion(shadow, region);
    if (words == nullptr) return nullptr;
    // With granuleBits 4, address 0x40000123 lies in region 1 at offset 0x123, so it uses word
    // 0x12.
    return &words[(address & ((uint64_t(1) << BlockShadow_s::kRegionBits) - 1)) >> shadow.granuleBits];
}

// Joins the granule number to the offset in the word: granule 0x12 with offset 3 and granuleBits 4
// gives 0x123. A zero word gives the granule's base, so callers test for it separately.
uint64_t startOf(const BlockShadow_s& shadow, uint64_t granule, uint64_t word) {
    return (granule << shadow.granuleBits) | ((word >> 32) & ((uint64_t(1) << shadow.granuleBits) - 1));
}

// Once the array is full a block is not listed, and only the probe can still find it, for
// addresses near its start.
void keepLarge(BlockShadow_s& shadow, uint64_t start, uint64_t size, uint64_t word) {
    LockGuard_s guard(shadow.largeLock);
    size_t count = shadow.largeCount.load(std::memory_order_relaxed);
    if (count < BlockShadow_s::kMaxLarge) shadow.large[count] = {start, size, word};
    shadow.largeCount.store(count + (count < BlockShadow_s::kMaxLarge), std::memory_order_release);
}

void forgetLarge(BlockShadow_s& shadow, uint64_t start) {
    LockGuard_s guard(shadow.largeLock);
    size_t count = shadow.largeCount.load(std::memory_order_relaxed);
    for (size_t i = 0; i < count; ++i)
        if (shadow.large[i].start == start) {
            // The last entry fills the gap, so the array has no order to rely on.
            shadow.large[i] = shadow.large[count - 1];
            shadow.largeCount.store(count - 1, std::memory_order_release);
            return;
        }
}

bool largeAt(BlockShadow_s& shadow, uint64_t address, uint64_t& start, uint64_t& word) {
    // Spares lookups the lock while no large block is listed.
    if (shadow.largeCount.load(std::memory_order_acquire) == 0) return false;
    LockGuard_s guard(shadow.largeLock);
    for (size_t i = 0; i < shadow.largeCount.load(std::memory_order_relaxed); ++i)
        if (address >= shadow.large[i].start && address - shadow.large[i].start < shadow.large[i].size) {
            start = shadow.large[i].start;
            word = shadow.large[i].word;
            return true;
        }
    return false;
}

}  // namespace

void keepBlock(BlockShadow_s& shadow, uint64_t start, uint64_t size, uint64_t number) {
    std::atomic<uint64_t>* slot =
        number != 0 && size <= kMaxBlockSize ? wordOf(shadow, start, true) : nullptr;
    if (slot == nullptr) return;
    // Number 5, start 0x123 and size 64 with granuleBits 4 give 0x050300000040. The number must
    // fit in 24 bits, as the shift drops higher ones.
    uint64_t word =
        number << 40 | (start & ((uint64_t(1) << shadow.granuleBits) - 1)) << 32 | (size == 0 ? 1 : size);
    // A block kept again (realloc in place, then its caller's site; a local
    // whose lifetime starts again) replaces itself.
    uint64_t previous = slot->load(std::memory_order_relaxed);
    slot->store(word, std::memory_order_release);
    if (previous != 0 && sizeOfWord(previous) > shadow.probeSpan) forgetLarge(shadow, start);
    if (sizeOfWord(word) > shadow.probeSpan) keepLarge(shadow, start, sizeOfWord(word), word);
}

// Every address in a granule yields the same word; blockHolding passes granule bases and gets the
// real start from startOf.
uint64_t wordAtStart(BlockShadow_s& shadow, uint64_t start) {
    std::atomic<uint64_t>* slot = wordOf(shadow, start, false);
    return slot != nullptr ? slot->load(std::memory_order_acquire) : 0;
}

uint64_t forgetBlock(BlockShadow_s& shadow, uint64_t start, uint64_t word) {
    std::atomic<uint64_t>* slot = wordOf(shadow, start, false);
    uint64_t kept = slot != nullptr ? slot->load(std::memory_order_acquire) : 0;
    // The word may belong to another block in the granule: with one kept at 0x128 and granuleBits
    // 4, forgetting 0x120 changes nothing and returns 0.
    if (kept == 0 || (word != 0 && kept != word) ||
        startOf(shadow, start >> shadow.granuleBits, kept) != start)
        return 0;
    slot->store(0, std::memory_order_relaxed);
    if (sizeOfWord(kept) > shadow.probeSpan) forgetLarge(shadow, start);
    return kept;
}

void forgetRange(BlockShadow_s& shadow, uint64_t low, uint64_t high) {
    const uint64_t page = 4096;
    for (uint64_t granule = low >> shadow.granuleBits; granule < ((high - 1) >> shadow.granuleBits) + 1;) {
        uint64_t address = granule << shadow.granuleBits;
        std::atomic<uint64_t>* slot = wordOf(shadow, address, false);
        uint64_t regionEnd = ((address >> BlockShadow_s::kRegionBits) + 1) << BlockShadow_s::kRegionBits;
        if (slot == nullptr) {
            // No block was kept in an unmapped region, so the walk jumps to the next one.
            granule = regionEnd >> shadow.granuleBits;
            continue;
        }
        // Whole pages of the shadow go back to the kernel, which zero-fills
        // them; the words at either end are cleared one by one.
        uint64_t words = (std::min(high, regionEnd) - address + (uint64_t(1) << shadow.granuleBits) - 1) >>
                         shadow.granuleBits;
        auto first = reinterpret_cast<uintptr_t>(slot);
        uintptr_t end = first + words * sizeof(uint64_t);
        // Rounding inwards spares words outside the range that share a page with it. For words
        // from 0x1ff0 to 0x4010, pages 0x2000 to 0x4000 are dropped and two words at each end are
        // stored as zero.
        uintptr_t pagesFrom = (first + page - 1) & ~(page - 1);
        uintptr_t pagesTo = end & ~(page - 1);
        if (pagesFrom < pagesTo)
            madvise(reinterpret_cast<void*>(pagesFrom), pagesTo - pagesFrom, MADV_DONTNEED);
        // Without a whole page inside, pagesFrom is not below pagesTo, and every word is cleared
        // here.
        for (uintptr_t at = first; at < end; at += sizeof(uint64_t))
            if (at < pagesFrom || at >= pagesTo)
                reinterpret_cast<std::atomic<uint64_t>*>(at)->store(0, std::memory_order_relaxed);
        granule += words;
    }
    LockGuard_s guard(shadow.largeLock);
    size_t count = shadow.largeCount.load(std::memory_order_relaxed);
    // After a removal i stays put, because the entry moved in from the end is still untested.
    for (size_t i = 0; i < count;)
        if (shadow.large[i].start >= low && shadow.large[i].start < high)
            shadow.large[i] = shadow.large[--count];
        else
            ++i;
    shadow.largeCount.store(count, std::memory_order_release);
}

// Blocks do not overlap: the first block found at or below the address is
// the only one that may hold it.
bool blockHolding(BlockShadow_s& shadow, uint64_t address, uint64_t& start, uint64_t& word) {
    word = 0;
    if (!largeAt(shadow, address, start, word)) {
        uint64_t granule = address >> shadow.granuleBits;
        // A block may start above the address in its granule, while the
        // one below reaches into it.
        bool found = false;
        // The bound is inclusive: with probeSpan 1024 and granuleBits 4, a 1024-byte block at
        // 0x10f reaches 0x50e, 64 granules on. The test against granule stops the subtraction from
        // wrapping below zero.
        for (uint64_t back = 0; back <= shadow.probeSpan >> shadow.granuleBits && back <= granule && !found;
             ++back) {
            word = wordAtStart(shadow, (granule - back) << shadow.granuleBits);
            start = startOf(shadow, granule - back, word);
            found = word != 0 && start <= address;
        }
        if (!found) return false;
    }
    // The nearest start may belong to a block that ends before the address: 32 bytes at 0x100 do
    // not hold 0x120.
    return address - start < sizeOfWord(word);
}
