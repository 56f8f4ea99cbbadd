#include "heap_blocks.h"

#include <dlfcn.h>
#include <sys/mman.h>

#include <atomic>
#include <string>

#include "export.h"
#include "fork.h"
#include "locks.h"
#include "startup.h"
#include "thread_state.h"

namespace {

// A shadow word: the site's number (bits 40-63), the start's offset in its
// granule (bits 32-36) and the size (bits 0-31); 0 for no block.
constexpr unsigned kGranuleBits = 5;
constexpr unsigned kRegionBits = 30;
constexpr unsigned kAddressBits = 47;
constexpr uint64_t kRegionWords = uint64_t(1) << (kRegionBits - kGranuleBits);
constexpr uint64_t kMaxSites = uint64_t(1) << 24;
constexpr uint64_t kMaxSize = UINT32_MAX;
// Blocks found from an address inside them by looking at the granules below
// it, this far at most; larger ones are also listed apart, searched whole.
constexpr uint64_t kProbeSpan = 4096;
constexpr size_t kMaxLarge = 4096;

std::atomic<std::atomic<uint64_t>*> g_regions[uint64_t(1) << (kAddressBits - kRegionBits)];

veldspar_heap_site** g_sites = nullptr;  // by number, from 1
uint64_t g_siteCount = 0;

struct LargeBlock_s {
    uint64_t start;
    uint64_t size;
    uint64_t word;
};

LargeBlock_s g_large[kMaxLarge];
std::atomic<size_t> g_largeCount{0};

void* mapped(size_t bytes) {
    void* memory =
        mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return memory == MAP_FAILED ? nullptr : memory;
}

__attribute__((noinline)) std::atomic<uint64_t>* mapRegion(std::atomic<std::atomic<uint64_t>*>& region) {
    auto* fresh = static_cast<std::atomic<uint64_t>*>(mapped(kRegionWords * sizeof(uint64_t)));
    if (fresh == nullptr) return nullptr;
    std::atomic<uint64_t>* shadow = nullptr;
    if (region.compare_exchange_strong(shadow, fresh, std::memory_order_acq_rel)) return fresh;
    munmap(fresh, kRegionWords * sizeof(uint64_t));
    return shadow;
}

// The shadow word of the granule holding `address`, or null where no
// block was kept in its region; with `create`, the region's shadow is mapped.
inline std::atomic<uint64_t>* wordOf(uint64_t address, bool create) {
    if (address >> kAddressBits != 0) return nullptr;
    std::atomic<std::atomic<uint64_t>*>& region = g_regions[address >> kRegionBits];
    std::atomic<uint64_t>* shadow = region.load(std::memory_order_acquire);
    if (shadow == nullptr && create) shadow = mapRegion(region);
    if (shadow == nullptr) return nullptr;
    return &shadow[(address & ((uint64_t(1) << kRegionBits) - 1)) >> kGranuleBits];
}

// Before a lock taken from the program's allocations and frees: a fork
// child that no fork handler cleaned up may find it held (fork.h).
void noticeForkFromProgram() {
    const ThreadState_s& thread = g_threadState;
    if (!thread.inRuntime && thread.signalDepth == 0 && runtimeStarted()) noticeUnseenFork();
}

uint64_t numberOf(veldspar_heap_site* site) {
    uint64_t number = __atomic_load_n(&site->number, __ATOMIC_ACQUIRE);
    if (number != 0) return number;
    noticeForkFromProgram();
    LockGuard_s guard(RuntimeLock::heapSites);
    if (site->number != 0) return site->number;
    if (g_sites == nullptr) g_sites = static_cast<veldspar_heap_site**>(mapped(kMaxSites * sizeof(void*)));
    if (g_sites == nullptr || g_siteCount + 1 >= kMaxSites) return 0;
    g_sites[++g_siteCount] = site;
    __atomic_store_n(&site->number, g_siteCount, __ATOMIC_RELEASE);
    return g_siteCount;
}

// No lock: a site's entry is written before its number is published, and a
// word holding the number was written after that number was read.
veldspar_heap_site* siteOf(uint64_t word) { return g_sites[word >> 40]; }

uint64_t sizeOf(uint64_t word) { return word & UINT32_MAX; }

uint64_t startOf(uint64_t granule, uint64_t word) {
    return (granule << kGranuleBits) | ((word >> 32) & ((uint64_t(1) << kGranuleBits) - 1));
}

void keepLarge(uint64_t start, uint64_t size, uint64_t word) {
    noticeForkFromProgram();
    LockGuard_s guard(RuntimeLock::largeBlocks);
    size_t count = g_largeCount.load(std::memory_order_relaxed);
    if (count < kMaxLarge) g_large[count] = {start, size, word};
    g_largeCount.store(count + (count < kMaxLarge), std::memory_order_release);
}

void forgetLarge(uint64_t start) {
    noticeForkFromProgram();
    LockGuard_s guard(RuntimeLock::largeBlocks);
    size_t count = g_largeCount.load(std::memory_order_relaxed);
    for (size_t i = 0; i < count; ++i)
        if (g_large[i].start == start) {
            g_large[i] = g_large[count - 1];
            g_largeCount.store(count - 1, std::memory_order_release);
            return;
        }
}

bool largeAt(uint64_t address, uint64_t& start, uint64_t& word) {
    if (g_largeCount.load(std::memory_order_acquire) == 0) return false;
    LockGuard_s guard(RuntimeLock::largeBlocks);
    for (size_t i = 0; i < g_largeCount.load(std::memory_order_relaxed); ++i)
        if (address >= g_large[i].start && address - g_large[i].start < g_large[i].size) {
            start = g_large[i].start;
            word = g_large[i].word;
            return true;
        }
    return false;
}

// Blocks do not overlap: the first block found at or below the address is
// the only one that may hold it.
bool blockAt(uint64_t address, uint64_t& start, uint64_t& size, veldspar_heap_site*& site) {
    uint64_t word = 0;
    if (!largeAt(address, start, word)) {
        uint64_t granule = address >> kGranuleBits;
        // A block may start above the address in its granule, while the
        // one below reaches into it.
        bool found = false;
        for (uint64_t back = 0; back <= kProbeSpan >> kGranuleBits && back <= granule && !found; ++back) {
            std::atomic<uint64_t>* shadow = wordOf((granule - back) << kGranuleBits, false);
            word = shadow != nullptr ? shadow->load(std::memory_order_acquire) : 0;
            start = startOf(granule - back, word);
            found = word != 0 && start <= address;
        }
        if (!found) return false;
    }
    size = sizeOf(word);
    site = siteOf(word);
    return address - start < size;
}

bool definedHere(const char* name) {
    Dl_info found;
    Dl_info here;
    void* definition = dlsym(RTLD_DEFAULT, name);
    return definition != nullptr && dladdr(definition, &found) != 0 &&
           dladdr(reinterpret_cast<void*>(&heapBlocksTracked), &here) != 0 &&
           found.dli_fbase == here.dli_fbase;
}

// A replaced operator new may hand out pieces of a pool that its operator
// delete takes back without free.
bool standardOperator(const char* name) {
    Dl_info found;
    void* definition = dlsym(RTLD_DEFAULT, name);
    if (definition == nullptr) return true;
    if (dladdr(definition, &found) == 0 || found.dli_fname == nullptr) return false;
    std::string file = found.dli_fname;
    std::string base = file.substr(file.rfind('/') == std::string::npos ? 0 : file.rfind('/') + 1);
    return base.rfind("libstdc++.so", 0) == 0 || base.rfind("libc++.so", 0) == 0;
}

// A program that defines its own allocator, or a host that loaded the
// runtime after libc, frees blocks where the runtime does not see it.
bool ownDefinitionsReached() {
    for (const char* name : {"_Znwm", "_Znam", "_ZdlPv", "_ZdaPv", "_ZdlPvm", "_ZdaPvm"})
        if (!standardOperator(name)) return false;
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

bool g_tracked = false;

__attribute__((constructor)) void startHeapBlocks() { g_tracked = ownDefinitionsReached(); }

}  // namespace

bool heapBlocksTracked() { return g_tracked; }

void keepHeapBlock(uint64_t start, uint64_t size, veldspar_heap_site* site) {
    uint64_t number = numberOf(site);
    std::atomic<uint64_t>* shadow = number != 0 && size <= kMaxSize ? wordOf(start, true) : nullptr;
    if (shadow == nullptr) return;
    uint64_t word =
        number << 40 | (start & ((uint64_t(1) << kGranuleBits) - 1)) << 32 | (size == 0 ? 1 : size);
    // A block kept again (realloc in place, then its caller's site) replaces
    // itself.
    uint64_t previous = shadow->load(std::memory_order_relaxed);
    shadow->store(word, std::memory_order_release);
    if (previous != 0 && sizeOf(previous) > kProbeSpan) forgetLarge(start);
    if (sizeOf(word) > kProbeSpan) keepLarge(start, sizeOf(word), word);
}

bool forgetHeapBlock(uint64_t start, veldspar_heap_site*& site) {
    std::atomic<uint64_t>* shadow = wordOf(start, false);
    uint64_t word = shadow != nullptr ? shadow->load(std::memory_order_acquire) : 0;
    if (word == 0) return false;
    shadow->store(0, std::memory_order_relaxed);
    if (sizeOf(word) > kProbeSpan) forgetLarge(start);
    site = siteOf(word);
    return true;
}

namespace {

// The thread's last blocks found, each with its variable at the last offset
// there: with every access delivered, a loop over a few blocks would
// otherwise look each up and spell its name at each access. A block is still
// the same while its shadow word is (a block freed and allocated again at
// the start by the same site with the same size reads the same).
struct LastBlock_s {
    uint64_t start = 0;
    uint64_t size = 0;
    uint64_t word = 0;
    uint64_t offset = UINT64_MAX;
    std::string site;  // "(heap from ...)"
    Variable_s variable;
};

constexpr unsigned kLastBlocks = 4;

struct LastBlocks_s {
    LastBlock_s blocks[kLastBlocks];
    unsigned next = 0;  // the one to replace
};

// Not a thread_local object: C++ destroys those before the thread's exit
// handler runs, and the flights that handler ends still name their blocks.
__thread LastBlocks_s* t_last;

LastBlocks_s& ownLastBlocks() {
    if (t_last == nullptr) t_last = new LastBlocks_s();
    return *t_last;
}

bool stillKept(const LastBlock_s& last) {
    std::atomic<uint64_t>* shadow = last.word != 0 ? wordOf(last.start, false) : nullptr;
    return shadow != nullptr && shadow->load(std::memory_order_acquire) == last.word;
}

void appendIndex(std::string& text, uint64_t index) {
    char digits[24];
    char* end = digits + sizeof digits;
    char* first = end;
    *--first = ']';
    do *--first = static_cast<char>('0' + index % 10);
    while ((index /= 10) != 0);
    *--first = '[';
    text.append(first, end);
}

// An array of the type (more than one element fits the block) reads
// "[index].member", a single element "->member". Built in the strings'
// own capacity: with every access delivered this runs at each access.
void describe(const veldspar_heap_site& site, const LastBlock_s& block, uint64_t offset,
              Variable_s& variable) {
    uint64_t size = block.size;
    variable.name.assign(block.site);
    variable.offset = static_cast<uint32_t>(offset);
    if (site.type_size == 0 || site.type[0] == '\0' || offset < site.header || size < site.header) {
        variable.type.clear();
        return;
    }
    uint64_t inElements = offset - site.header;
    uint64_t within = inElements % site.type_size;
    bool array = size - site.header > site.type_size;
    variable.type.assign(site.type);
    if (array) appendIndex(variable.name, inElements / site.type_size);
    const veldspar_heap_member* member = memberAt(site, within);
    if (member == nullptr) {
        variable.offset = static_cast<uint32_t>(within);
        return;
    }
    variable.name.append(array ? "." : "->").append(member->name);
    uint64_t inMember = within - member->offset;
    if (member->element_size != 0) {
        appendIndex(variable.name, inMember / member->element_size);
        inMember %= member->element_size;
    }
    variable.offset = static_cast<uint32_t>(inMember);
}

}  // namespace

const Variable_s* heapVariableAt(uint64_t address) {
    LastBlocks_s& lastBlocks = ownLastBlocks();
    LastBlock_s* last = nullptr;
    for (LastBlock_s& block : lastBlocks.blocks)
        if (address - block.start < block.size && stillKept(block)) last = &block;
    if (last == nullptr) {
        LastBlock_s& replaced = lastBlocks.blocks[lastBlocks.next];
        veldspar_heap_site* site = nullptr;
        uint64_t start = 0;
        uint64_t size = 0;
        std::atomic<uint64_t>* shadow = blockAt(address, start, size, site) ? wordOf(start, false) : nullptr;
        uint64_t word = shadow != nullptr ? shadow->load(std::memory_order_acquire) : 0;
        if (word == 0) return nullptr;
        lastBlocks.next = (lastBlocks.next + 1) % kLastBlocks;
        replaced.start = start;
        replaced.size = size;
        replaced.word = word;
        replaced.offset = UINT64_MAX;
        replaced.site = siteText(*site);
        last = &replaced;
    }
    uint64_t offset = address - last->start;
    if (offset != last->offset) describe(*siteOf(last->word), *last, offset, last->variable);
    last->offset = offset;
    return &last->variable;
}

void forgetHeapNames() {
    delete t_last;
    t_last = nullptr;
}

extern "C" VELDSPAR_EXPORT void __veldspar_heap_block(void* block, uint64_t size, veldspar_heap_site* site) {
    if (block != nullptr && g_tracked) keepHeapBlock(reinterpret_cast<uint64_t>(block), size, site);
}
