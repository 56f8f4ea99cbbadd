// The overlap rules: which accesses meet a flight by their bytes, and that
// the flight table's granule slots send every such access to the runtime.
#include <gtest/gtest.h>

#include <set>

#include "overlap.h"

namespace {

struct Bytes_s {
    uint64_t addr;
    uint64_t size;
};

struct OverlapCase_s {
    const char* name;
    Bytes_s flight;
    Bytes_s access;
    bool meets;
};

const OverlapCase_s kCases[] = {
    {"same start", {0x1000, 8}, {0x1000, 8}, true},
    {"byte inside a word", {0x1000, 8}, {0x1003, 1}, true},
    {"word around a byte", {0x1005, 1}, {0x1000, 8}, true},
    {"field inside a memset", {0x1000, 64}, {0x1028, 8}, true},
    {"straddling two granules", {0x1006, 4}, {0x1008, 4}, true},
    {"vector over a granule's end", {0x100f, 1}, {0x1004, 16}, true},
    {"adjacent bytes", {0x1000, 1}, {0x1001, 1}, false},
    {"disjoint in one granule", {0x1000, 2}, {0x1004, 4}, false},
    {"word after a memset", {0x1000, 16}, {0x1010, 8}, false},
    {"granule before", {0x1008, 8}, {0x1000, 8}, false},
};

std::set<uint32_t> countedSlots(Bytes_s flight) {
    std::set<uint32_t> slots;
    Granules_s counted = countedGranules(flight.addr, flight.size);
    for (uint64_t g = counted.first; g < counted.first + counted.count; ++g)
        slots.insert(VELDSPAR_FLIGHT_SLOT(g << VELDSPAR_GRANULE_SHIFT));
    return slots;
}

std::set<uint32_t> probedSlots(Bytes_s access) {
    std::set<uint32_t> slots;
    for (uint64_t probe = 0; probe < probeCount(access.addr, access.size); ++probe)
        slots.insert(VELDSPAR_FLIGHT_SLOT(probedGranule(access.addr, probe) << VELDSPAR_GRANULE_SHIFT));
    return slots;
}

TEST(Overlap, MeetsExactlyWhenBytesOverlap) {
    for (const OverlapCase_s& c : kCases) {
        EXPECT_EQ(rangesOverlap(c.flight.addr, c.flight.size, c.access.addr, c.access.size), c.meets)
            << c.name;
        EXPECT_EQ(rangesOverlap(c.access.addr, c.access.size, c.flight.addr, c.flight.size), c.meets)
            << c.name;
    }
}

// An access that overlaps a flight tests a slot the flight is counted in.
TEST(Overlap, OverlappingAccessesShareASlot) {
    for (const OverlapCase_s& c : kCases) {
        if (!c.meets) continue;
        std::set<uint32_t> flight = countedSlots(c.flight);
        bool shared = false;
        for (uint32_t slot : probedSlots(c.access)) shared = shared || flight.count(slot) != 0;
        EXPECT_TRUE(shared) << c.name;
    }
}

TEST(Overlap, AccessesWithinOneAlignedWordShareOneSlot) {
    for (uint64_t offset = 0; offset < 8; ++offset)
        EXPECT_EQ(VELDSPAR_FLIGHT_SLOT(0x7f0010 + offset), VELDSPAR_FLIGHT_SLOT(0x7f0010)) << offset;
    EXPECT_EQ(granuleCount(0x7f0010, 8), 1u);
    EXPECT_EQ(granuleCount(0x7f0014, 8), 2u);
    EXPECT_EQ(granuleCount(0x7f0017, 2), 2u);
    // One probe tells for two granules: an SSE vector aligned to 8 tests one.
    EXPECT_EQ(probeCount(0x7f0018, 16), 1u);
    EXPECT_EQ(probeCount(0x7f0014, 16), 2u);
}

TEST(Overlap, EntryKeepsAddressSizeAndKind) {
    uint64_t addr = 0x7ffd12345677;
    uint64_t entry = flightEntry(addr, 24, true);
    EXPECT_EQ(entryAddress(entry), addr);
    EXPECT_EQ(entrySize(entry), 24u);
    EXPECT_TRUE(entryWrites(entry));
    EXPECT_FALSE(entryWrites(flightEntry(addr, 1, false)));
    // A transfer longer than the entry holds looks shorter, never longer.
    EXPECT_EQ(entrySize(flightEntry(addr, 1u << 20, false)), kMaxEntrySize);
    EXPECT_EQ(entryAddress(flightEntry(addr, 1u << 20, false)), addr);
}

}  // namespace
