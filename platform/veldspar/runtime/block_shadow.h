// A map from address to the block holding it, for blocks that do not
// overlap: one word per granule, at the granule of the block's start,
// written without a lock by the thread that keeps or forgets the block.
// Blocks longer than the probe span are also listed apart, searched whole.
// The shadow is mapped from the kernel, never through malloc.
//
// A word holds a record number (bits 40-63), the start's offset in its
// granule (bits 32-36) and the size (bits 0-31, 1 for an empty block); 0 for
// no block. Two blocks starting in one granule keep the later one only: the
// earlier is then found nowhere, never as the other.
#pragma once

#include <atomic>
#include <cstdint>

#include "locks.h"

struct LargeBlock_s {
    uint64_t start;
    uint64_t size;
    uint64_t word;
};

struct BlockShadow_s {
    static constexpr unsigned kRegionBits = 30;
    static constexpr unsigned kAddressBits = 47;
    static constexpr size_t kMaxLarge = 4096;

    unsigned granuleBits;
    uint64_t probeSpan;
    std::atomic<std::atomic<uint64_t>*> regions[uint64_t(1) << (kAddressBits - kRegionBits)];
    RuntimeLock largeLock;  // its place in the list of runtime locks
    LargeBlock_s large[kMaxLarge];
    std::atomic<size_t> largeCount;
};

constexpr uint64_t kMaxBlockSize = UINT32_MAX;

inline uint64_t sizeOfWord(uint64_t word) { return word & UINT32_MAX; }
inline uint64_t numberOfWord(uint64_t word) { return word >> 40; }

// Keeps the block as record `number`, replacing whatever started in its
// granule; nothing when its size does not fit or no shadow can be mapped.
void keepBlock(BlockShadow_s& shadow, uint64_t start, uint64_t size, uint64_t number);

// The word kept at `start`, or 0.
uint64_t wordAtStart(BlockShadow_s& shadow, uint64_t start);

// Forgets the block starting at `start` when its word is `word` (any word
// when 0); the word forgotten, or 0.
uint64_t forgetBlock(BlockShadow_s& shadow, uint64_t start, uint64_t word);

// Forgets every block starting in [low, high).
void forgetRange(BlockShadow_s& shadow, uint64_t low, uint64_t high);

// The block holding `address`: its start and word; false when none does.
bool blockHolding(BlockShadow_s& shadow, uint64_t address, uint64_t& start, uint64_t& word);
