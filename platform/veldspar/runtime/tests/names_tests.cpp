// How the part of a named object reads, and the shadow that finds blocks and
// stack objects by address.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <memory>
#include <string>
#include <vector>

#include "block_shadow.h"
#include "object_layout.h"

namespace {

// struct stats { long hits; long misses; long counts[4]; }
const veldspar_heap_member kStatsMembers[] = {{0, 8, 0, "hits"}, {8, 8, 0, "misses"}, {16, 32, 8, "counts"}};
// An element is 48 bytes with nothing ahead of the first. Offset 56 in a 96-byte object is
// therefore element 1, byte 8, which the member table turns into "misses". The last member adds an
// element size of 8, so byte 32 lies 16 into "counts" and reads as counts[2].
const ObjectLayout_s kStats{"struct stats", 48, 0, kStatsMembers, 3};
const ObjectLayout_s kLong{"long", 8, 0, nullptr, 0};
// With an empty type and an element size of 0 there is nothing to divide by, so the part is the
// whole object and the offset passes through unchanged: 20 in, 20 out.
const ObjectLayout_s kUnknown{"", 0, 0, nullptr, 0};
// int grid[4][5]: rows of five, indexed within as an unnamed member.
const veldspar_heap_member kGridRow[] = {{0, 20, 4, ""}};
// The element is one row of 20 bytes. Offset 52 gives row 2 with 12 bytes left, and 12 / 4 is
// column 3, so the name is grid[2][3]; offset 54 names the same cell with 2 left over.
const ObjectLayout_s kGrid{"int", 20, 0, kGridRow, 1};
// An array new of stats with its count ahead.
const ObjectLayout_s kCountedStats{"struct stats", 48, 8, kStatsMembers, 3};

// One call of describePart: the first five fields are its input, the last three what it must fill
// in.
struct Part_s {
    const ObjectLayout_s* layout;
    const char* object;
    // Picks the separator for an object of a single element: a variable takes "." before the
    // member, a heap block "->". Once an index is written, both take ".".
    bool isVariable;
    // Size of the whole object, a count ahead included: 104 is 8 + 2 * 48. It decides whether an
    // index appears, since an object of exactly one element is named without [0].
    uint64_t size;
    uint64_t offset;
    const char* type;
    const char* name;
    uint32_t offsetInPart;
};

// The counted cases show the order of the arithmetic. Offset 64 loses the 8 bytes of the count
// first, leaving 56, which is [1].misses. Offset 4 lies in the count itself, so it has no type and
// keeps its offset from the start of the object.
TEST(Names, PartsReadAsMembersAndElementsOfTheirObject) {
    const std::string heap = "(heap from main at /src/a.c:3)";
    const std::vector<Part_s> cases = {
        {&kStats, heap.c_str(), false, 48, 8, "struct stats", "(heap from main at /src/a.c:3)->misses", 0},
        {&kStats, heap.c_str(), false, 48, 12, "struct stats", "(heap from main at /src/a.c:3)->misses", 4},
        {&kStats, heap.c_str(), false, 96, 56, "struct stats", "(heap from main at /src/a.c:3)[1].misses", 0},
        {&kStats, heap.c_str(), false, 48, 32, "struct stats", "(heap from main at /src/a.c:3)->counts[2]",
         0},
        {&kStats, "stats", true, 48, 8, "struct stats", "stats.misses", 0},
        {&kStats, "table", true, 96, 88, "struct stats", "table[1].counts[3]", 0},
        {&kLong, "a", true, 8000, 136, "long", "a[17]", 0},
        {&kGrid, "grid", true, 80, 52, "int", "grid[2][3]", 0},
        {&kGrid, "grid", true, 80, 54, "int", "grid[2][3]", 2},
        {&kLong, "total", true, 8, 0, "long", "total", 0},
        {&kLong, "total", true, 8, 4, "long", "total", 4},
        {&kCountedStats, heap.c_str(), false, 104, 64, "struct stats",
         "(heap from main at /src/a.c:3)[1].misses", 0},
        {&kCountedStats, heap.c_str(), false, 104, 4, "", "(heap from main at /src/a.c:3)", 4},
        {&kUnknown, heap.c_str(), false, 64, 20, "", "(heap from main at /src/a.c:3)", 20},
    };
    for (const Part_s& part : cases) {
        Variable_s variable;
        describePart(*part.layout, part.object, part.isVariable, part.size, part.offset, variable);
        EXPECT_EQ(variable.type, part.type) << part.name;
        EXPECT_EQ(variable.name, part.name);
        EXPECT_EQ(variable.offset, part.offsetInPart) << part.name;
    }
}

TEST(Names, ACopiedLayoutOutlivesItsRecord) {
    auto names = std::make_unique<std::string[]>(2);
    names[0] = "hits";
    names[1] = "misses";
    veldspar_heap_member members[] = {{0, 8, 0, names[0].c_str()}, {8, 8, 0, names[1].c_str()}};
    std::string type = "struct stats";
    veldspar_heap_site site{"/src/a.c", "main", type.c_str(), 3, 0, 16, 2, members, "stats", 0};
    std::shared_ptr<const OwnedLayout_s> copy = copyLayout(site);
    // Frees the member names, so a copy that had kept the pointers would now read freed memory.
    names.reset();
    // The new text is as long as the old, 12 characters, so it lands in the same buffer and a kept
    // pointer would show it.
    type.assign("overwritten!");
    Variable_s variable;
    describePart(copy->layout, "stats", true, 16, 8, variable);
    EXPECT_EQ(variable.type, "struct stats");
    EXPECT_EQ(variable.name, "stats.misses");
}

// A shadow over memory of its own, so that nothing else keeps blocks there.
struct ShadowArea_s {
    std::unique_ptr<BlockShadow_s> shadow{
        new BlockShadow_s{3, 1024, {}, RuntimeLock::stackLargeBlocks, {}, {0}}};
    uint64_t base;
    // Initialized before the constructor's body runs, which passes it to mmap. The 1048576 bytes
    // must cover the highest address a test uses, b + 900000 + 15.
    uint64_t size = 1 << 20;
    ShadowArea_s() {
        // The tests use the addresses only as numbers for the shadow. PROT_NONE makes any real
        // read or write of them fault.
        void* memory = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        base = reinterpret_cast<uint64_t>(memory);
    }
    ~ShadowArea_s() { munmap(reinterpret_cast<void*>(base), size); }
    // Gives 0 where no block holds the address, so blocks must be kept under numbers other than 0.
    uint64_t numberAt(uint64_t address) {
        uint64_t start = 0;
        uint64_t word = 0;
        return blockHolding(*shadow, address, start, word) ? numberOfWord(word) : 0;
    }
};

TEST(Names, TheShadowFindsEachBlockByAnyOfItsBytesAndOnlyThere) {
    ShadowArea_s area;
    uint64_t b = area.base;
    keepBlock(*area.shadow, b + 8, 8, 1);
    keepBlock(*area.shadow, b + 16, 4000, 2);
    keepBlock(*area.shadow, b + 8192, 100000, 3);  // listed apart, past the probe span
    keepBlock(*area.shadow, b + 4100, 4, 4);       // in the second's granule: the later is kept
    EXPECT_EQ(area.numberAt(b + 8), 1u);
    EXPECT_EQ(area.numberAt(b + 15), 1u);
    EXPECT_EQ(area.numberAt(b + 7), 0u);
    EXPECT_EQ(area.numberAt(b + 16), 2u);
    EXPECT_EQ(area.numberAt(b + 4015), 2u);
    EXPECT_EQ(area.numberAt(b + 4103), 4u);
    EXPECT_EQ(area.numberAt(b + 4104), 0u);
    EXPECT_EQ(area.numberAt(b + 8192 + 99999), 3u);
    EXPECT_EQ(area.numberAt(b + 8192 + 100000), 0u);
    // The word identifies what was kept at this start. forgetBlock removes the block only when
    // given that same word, and returns it; a mismatch returns 0 and must leave the block for the
    // next call to find.
    uint64_t word = wordAtStart(*area.shadow, b + 8);
    EXPECT_EQ(forgetBlock(*area.shadow, b + 8, word + 1), 0u) << "another block's word forgets nothing";
    EXPECT_EQ(forgetBlock(*area.shadow, b + 8, word), word);
    EXPECT_EQ(area.numberAt(b + 8), 0u);
}

TEST(Names, ForgettingARangeForgetsTheBlocksStartingInItAlone) {
    ShadowArea_s area;
    uint64_t b = area.base;
    // Blocks on either side of the range and in it, over many pages of the
    // shadow, one of them listed apart.
    std::vector<uint64_t> inside, outside = {b + 64, b + 900000};
    // Twenty starts, from b + 4096 to b + 764096, all within the forgotten range; the two outside
    // lie below and above it.
    for (uint64_t at = b + 4096; at < b + 800000; at += 40000) inside.push_back(at);
    for (uint64_t at : inside) keepBlock(*area.shadow, at, 16, 7);
    keepBlock(*area.shadow, b + 500008, 20000, 8);
    for (uint64_t at : outside) keepBlock(*area.shadow, at, 16, 9);
    forgetRange(*area.shadow, b + 4096, b + 800000);
    for (uint64_t at : inside) EXPECT_EQ(area.numberAt(at), 0u) << at - b;
    // Asks by a byte in the middle of the 20000-byte block: forgetting by its start must clear its
    // whole length.
    EXPECT_EQ(area.numberAt(b + 510000), 0u);
    for (uint64_t at : outside) EXPECT_EQ(area.numberAt(at), 9u) << at - b;
}

}  // namespace
