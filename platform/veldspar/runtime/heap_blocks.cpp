#include "heap_blocks.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sys/mman.h>

#include <atomic>
#include <string>

#include "thread_state.h"

namespace {

struct HeapBlock_s {
    uint64_t start;  // 0 in a free slot
    uint64_t size;
    const veldspar_heap_site* site;
};

// Open addressing with linear probing; a removal shifts the entries behind
// it back, so there are no tombstones.
struct Table_s {
    std::atomic<bool> locked{false};
    HeapBlock_s* slots = nullptr;
    uint64_t capacity = 0;  // a power of two
    uint64_t count = 0;
};

// Small blocks are found from an address inside by looking up the 16-byte
// aligned starts below it, at most this far; larger ones are few and kept
// apart, searched whole.
constexpr uint64_t kProbeSpan = 4096;
constexpr uint64_t kAlignment = 16;
constexpr unsigned kShardBits = 6;

alignas(64) Table_s g_shards[1u << kShardBits];
Table_s g_large;
std::atomic<uint64_t> g_live{0};
std::atomic<uint64_t> g_largeLive{0};

uint64_t hashOf(uint64_t start) { return (start / kAlignment) * 0x9e3779b97f4a7c15ull; }

Table_s& shardOf(uint64_t start) { return g_shards[hashOf(start) >> (64 - kShardBits)]; }

void lock(Table_s& table) {
    while (table.locked.exchange(true, std::memory_order_acquire))
        while (table.locked.load(std::memory_order_relaxed)) __builtin_ia32_pause();
}

void unlock(Table_s& table) { table.locked.store(false, std::memory_order_release); }

struct Guard_s {
    Table_s& table;
    explicit Guard_s(Table_s& held) : table(held) { lock(table); }
    ~Guard_s() { unlock(table); }
};

uint64_t homeOf(const Table_s& table, uint64_t start) {
    return (hashOf(start) >> kShardBits) & (table.capacity - 1);
}

// The slot holding `start`, or the free slot where it would go.
uint64_t slotOf(const Table_s& table, uint64_t start) {
    uint64_t slot = homeOf(table, start);
    while (table.slots[slot].start != 0 && table.slots[slot].start != start)
        slot = (slot + 1) & (table.capacity - 1);
    return slot;
}

bool grow(Table_s& table) {
    uint64_t capacity = table.capacity == 0 ? 256 : table.capacity * 2;
    void* memory = mmap(nullptr, capacity * sizeof(HeapBlock_s), PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return false;
    Table_s old;
    old.slots = table.slots;
    old.capacity = table.capacity;
    table.slots = static_cast<HeapBlock_s*>(memory);
    table.capacity = capacity;
    for (uint64_t i = 0; i < old.capacity; ++i)
        if (old.slots[i].start != 0) table.slots[slotOf(table, old.slots[i].start)] = old.slots[i];
    if (old.slots != nullptr) munmap(old.slots, old.capacity * sizeof(HeapBlock_s));
    return true;
}

void insert(Table_s& table, const HeapBlock_s& block) {
    if ((table.count + 1) * 2 > table.capacity && !grow(table)) return;
    HeapBlock_s& slot = table.slots[slotOf(table, block.start)];
    if (slot.start == 0) {
        ++table.count;
        g_live.fetch_add(1, std::memory_order_relaxed);
    }
    slot = block;
}

bool remove(Table_s& table, uint64_t start, HeapBlock_s& removed) {
    if (table.count == 0) return false;
    uint64_t mask = table.capacity - 1;
    uint64_t hole = slotOf(table, start);
    if (table.slots[hole].start == 0) return false;
    removed = table.slots[hole];
    for (uint64_t next = (hole + 1) & mask; table.slots[next].start != 0; next = (next + 1) & mask) {
        uint64_t home = homeOf(table, table.slots[next].start);
        // An entry may fill the hole unless its home lies after the hole, up
        // to where it sits.
        bool stays = hole <= next ? (home > hole && home <= next) : (home > hole || home <= next);
        if (stays) continue;
        table.slots[hole] = table.slots[next];
        hole = next;
    }
    table.slots[hole].start = 0;
    --table.count;
    g_live.fetch_sub(1, std::memory_order_relaxed);
    return true;
}

bool find(Table_s& table, uint64_t start, HeapBlock_s& found) {
    Guard_s guard(table);
    if (table.count == 0) return false;
    const HeapBlock_s& slot = table.slots[slotOf(table, start)];
    if (slot.start == 0) return false;
    found = slot;
    return true;
}

bool findLarge(uint64_t address, HeapBlock_s& found) {
    if (g_largeLive.load(std::memory_order_relaxed) == 0) return false;
    Guard_s guard(g_large);
    for (uint64_t i = 0; i < g_large.capacity; ++i) {
        const HeapBlock_s& slot = g_large.slots[i];
        if (slot.start != 0 && address >= slot.start && address - slot.start < slot.size) {
            found = slot;
            return true;
        }
    }
    return false;
}

// Blocks do not overlap: the first start found at or below the address is
// the only one that may hold it.
bool blockAt(uint64_t address, HeapBlock_s& found) {
    if (g_live.load(std::memory_order_relaxed) == 0) return false;
    if (findLarge(address, found)) return true;
    uint64_t start = address & ~(kAlignment - 1);
    for (uint64_t tried = 0; tried < kProbeSpan / kAlignment && start >= tried * kAlignment; ++tried) {
        uint64_t candidate = start - tried * kAlignment;
        if (candidate == 0) return false;
        if (find(shardOf(candidate), candidate, found)) return address - found.start < found.size;
    }
    return false;
}

void lockAll() {
    for (Table_s& shard : g_shards) lock(shard);
    lock(g_large);
}

void unlockAll() {
    unlock(g_large);
    for (Table_s& shard : g_shards) unlock(shard);
}

// Taken by the forking thread, so that the child finds them free.
__attribute__((constructor)) void registerForkHandlers() { pthread_atfork(lockAll, unlockAll, unlockAll); }

bool definedHere(const char* name) {
    Dl_info found;
    Dl_info here;
    void* definition = dlsym(RTLD_DEFAULT, name);
    return definition != nullptr && dladdr(definition, &found) != 0 &&
           dladdr(reinterpret_cast<void*>(&heapBlocksTracked), &here) != 0 &&
           found.dli_fbase == here.dli_fbase;
}

// A program that defines its own allocator, or a host that loaded the
// runtime after libc, frees blocks where the runtime does not see it.
bool ownDefinitionsReached() {
    return definedHere("free") && definedHere("realloc") && definedHere("reallocarray");
}

const veldspar_heap_member* memberAt(const veldspar_heap_site& site, uint64_t offset) {
    for (uint64_t i = 0; i < site.member_count; ++i) {
        const veldspar_heap_member& member = site.members[i];
        if (offset >= member.offset && offset - member.offset < member.size) return &member;
    }
    return nullptr;
}

std::string siteText(const veldspar_heap_site& site) {
    return std::string("(heap from ") + site.function + " at " + site.file + ":" + std::to_string(site.line) +
           ")";
}

}  // namespace

bool heapBlocksTracked() {
    static const bool tracked = ownDefinitionsReached();
    return tracked;
}

void keepHeapBlock(uint64_t start, uint64_t size, const veldspar_heap_site* site) {
    HeapBlock_s block{start, size == 0 ? 1 : size, site};
    if (block.size > kProbeSpan) {
        Guard_s guard(g_large);
        insert(g_large, block);
        g_largeLive.store(g_large.count, std::memory_order_relaxed);
        return;
    }
    Table_s& shard = shardOf(start);
    Guard_s guard(shard);
    insert(shard, block);
}

bool forgetHeapBlock(uint64_t start, const veldspar_heap_site*& site) {
    if (g_live.load(std::memory_order_relaxed) == 0) return false;
    HeapBlock_s removed;
    bool found = false;
    {
        Table_s& shard = shardOf(start);
        Guard_s guard(shard);
        found = remove(shard, start, removed);
    }
    if (!found && g_largeLive.load(std::memory_order_relaxed) != 0) {
        Guard_s guard(g_large);
        found = remove(g_large, start, removed);
        g_largeLive.store(g_large.count, std::memory_order_relaxed);
    }
    if (found) site = removed.site;
    return found;
}

// An array of the type (more than one element fits the block) reads
// "[index].member", a single element "->member".
bool heapVariableAt(uint64_t address, Variable_s& variable) {
    HeapBlock_s block;
    if (!blockAt(address, block)) return false;
    const veldspar_heap_site& site = *block.site;
    uint64_t offset = address - block.start;
    variable.name = siteText(site);
    variable.type.clear();
    variable.offset = static_cast<uint32_t>(offset);
    if (site.type_size == 0 || site.type[0] == '\0' || offset < site.header || block.size < site.header)
        return true;
    uint64_t inElements = offset - site.header;
    uint64_t within = inElements % site.type_size;
    bool array = block.size - site.header > site.type_size;
    variable.type = site.type;
    if (array) variable.name += "[" + std::to_string(inElements / site.type_size) + "]";
    const veldspar_heap_member* member = memberAt(site, within);
    if (member == nullptr) {
        variable.offset = static_cast<uint32_t>(within);
        return true;
    }
    variable.name += (array ? "." : "->") + std::string(member->name);
    uint64_t inMember = within - member->offset;
    if (member->element_size != 0) {
        variable.name += "[" + std::to_string(inMember / member->element_size) + "]";
        inMember %= member->element_size;
    }
    variable.offset = static_cast<uint32_t>(inMember);
    return true;
}
