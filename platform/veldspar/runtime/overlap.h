// Byte ranges: an access meets a flight when their bytes overlap. The
// flight table counts a flight in the slot of each 8-byte granule it covers
// and of the granule before (site.h), so that the slot of an access's first
// granule counts every flight in that granule and the next: one slot tells
// for any access of at most 8 bytes, or 16 aligned to 8 (an SSE vector),
// and an access tests one slot every second granule.
//
// A published flight entry is one word, so that a scan reads a flight's
// address, size and kind at once: bit 0 the kind (1 for a write), bits 1-47
// the address (user space on x86-64), bits 48-63 the size, capped. A capped
// size only makes a flight look shorter than it is, which loses meetings,
// never makes one.
#pragma once

#include <algorithm>
#include <cstdint>

#include "site.h"

inline bool rangesOverlap(uint64_t a, uint64_t aSize, uint64_t b, uint64_t bSize) {
    return a < b + bSize && b < a + aSize;
}

inline uint64_t granuleOf(uint64_t addr) { return addr >> VELDSPAR_GRANULE_SHIFT; }

inline uint64_t granuleCount(uint64_t addr, uint64_t size) {
    return granuleOf(addr + size - 1) - granuleOf(addr) + 1;
}

// A flight is counted in the slots of its first granules only, so that a
// large transfer in flight costs its thread a bounded number of slot
// updates; accesses further into it are not sent to the runtime by the
// inline check (a range check still finds it by scan).
const uint64_t kMaxCountedGranules = 64;

struct Granules_s {
    uint64_t first;
    uint64_t count;
};

inline Granules_s countedGranules(uint64_t addr, uint64_t size) {
    return {granuleOf(addr) - 1, std::min(granuleCount(addr, size), kMaxCountedGranules) + 1};
}

// The granules whose slots an access tests: its first and every second one
// after, each slot telling for its granule and the next.
inline uint64_t probeCount(uint64_t addr, uint64_t size) { return (granuleCount(addr, size) + 1) / 2; }
inline uint64_t probedGranule(uint64_t addr, uint64_t probe) { return granuleOf(addr) + 2 * probe; }

// Accesses spanning more granules than this look for flights by a scan of
// the flight blocks instead of slot by slot.
const uint64_t kMaxProbedGranules = 8;

const uint32_t kEntrySizeShift = 48;
const uint64_t kMaxEntrySize = (uint64_t{1} << (64 - kEntrySizeShift)) - 1;

inline uint64_t flightEntry(uint64_t addr, uint64_t size, bool write) {
    return std::min(size, kMaxEntrySize) << kEntrySizeShift | addr << 1 | (write ? 1 : 0);
}

inline uint64_t entryAddress(uint64_t entry) { return (entry & ((uint64_t{1} << kEntrySizeShift) - 1)) >> 1; }
inline uint64_t entrySize(uint64_t entry) { return entry >> kEntrySizeShift; }
inline bool entryWrites(uint64_t entry) { return (entry & 1) != 0; }
