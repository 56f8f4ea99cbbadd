/*
 * Remembers 8-byte granules in a fixed bitmap of 2^22 bits (512 KiB), shared by all threads
 * without a lock. Bits are only ever set.
 */
#include "atomic_addresses.h"

#include <atomic>

namespace {

const uint32_t kBits = 22;
std::atomic<uint64_t> g_bitmap[(1u << kBits) / 64];

uint32_t bitOf(uint64_t granule) {
    return static_cast<uint32_t>((granule * 0x9e3779b97f4a7c15ull) >> (64 - kBits));
}

}  // namespace

void markAtomic(uint64_t address, uint64_t size) {
    // Four bytes at 0x1006 reach 0x1009, so both granules 0x200 and 0x201 are marked.
    for (uint64_t g = address >> 3; g <= (address + size - 1) >> 3; ++g) {
        uint32_t bit = bitOf(g);
        std::atomic<uint64_t>& word = g_bitmap[bit / 64];
        uint64_t mask = uint64_t{1} << (bit % 64);
        // Testing first spares a locked write when the bit is already set.
        if ((word.load(std::memory_order_relaxed) & mask) == 0)
            word.fetch_or(mask, std::memory_order_seq_cst);
    }
}

bool touchedByAtomics(uint64_t address, uint64_t size) {
    for (uint64_t g = address >> 3; g <= (address + size - 1) >> 3; ++g) {
        uint32_t bit = bitOf(g);
        if ((g_bitmap[bit / 64].load(std::memory_order_seq_cst) >> (bit % 64)) & 1) return true;
    }
    return false;
}
