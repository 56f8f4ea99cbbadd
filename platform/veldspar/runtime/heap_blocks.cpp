#include "heap_blocks.h"

#include <dlfcn.h>
#include <sys/mman.h>

#include <atomic>
#include <map>
#include <string>

#include "block_shadow.h"
#include "export.h"
#include "fork.h"
#include "locks.h"
#include "object_layout.h"
#include "startup.h"
#include "thread_state.h"
#include "thread_stacks.h"

namespace {

constexpr uint64_t kMaxSites = uint64_t(1) << 24;

// glibc's chunks are at least 32 bytes, so no two live blocks start in one
// 32-byte granule; locals may lie 8 bytes apart.
BlockShadow_s g_heap{5, 4096, {}, RuntimeLock::heapLargeBlocks, {}, {0}};
BlockShadow_s g_stack{3, 4096, {}, RuntimeLock::stackLargeBlocks, {}, {0}};

veldspar_heap_site** g_sites = nullptr;  // by number, from 1
uint64_t g_siteCount = 0;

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
    if (g_sites == nullptr) {
        void* memory = mmap(nullptr, kMaxSites * sizeof(void*), PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        g_sites = memory == MAP_FAILED ? nullptr : static_cast<veldspar_heap_site**>(memory);
    }
    if (g_sites == nullptr || g_siteCount + 1 >= kMaxSites) return 0;
    g_sites[++g_siteCount] = site;
    __atomic_store_n(&site->number, g_siteCount, __ATOMIC_RELEASE);
    return g_siteCount;
}

// No lock: a site's entry is written before its number is published, and a
// word holding the number was written after that number was read.
veldspar_heap_site* siteOf(uint64_t word) { return g_sites[numberOfWord(word)]; }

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

// A local reads as its own name, a temporary as the stack of its thread and
// function, a heap block as its allocation's place.
std::string siteText(const veldspar_heap_site& site, uint64_t start) {
    if (site.variable != nullptr && site.variable[0] != '\0') return site.variable;
    if (site.variable != nullptr)
        return "(stack of thread " + std::to_string(stackOwner(start)) + " in " + site.function + ")";
    return std::string("(heap from ") + site.function + " at " + site.file + ":" + std::to_string(site.line) +
           ")";
}

bool g_tracked = false;

}  // namespace

// The program's call under way into library code that may allocate; null
// outside one (program_calls.h in the pass).
__thread veldspar_heap_site* g_programCall __asm__("__veldspar_program_call") VELDSPAR_EXPORT
    __attribute__((tls_model("initial-exec")));

namespace {

__attribute__((constructor)) void startHeapBlocks() { g_tracked = ownDefinitionsReached(); }

}  // namespace

bool heapBlocksTracked() { return g_tracked; }

void forgetStackObjects(uint64_t low, uint64_t high) {
    noticeForkFromProgram();
    if (low < high) forgetRange(g_stack, low, high);
}

void forgetOtherThreadsStacks() {
    forgetStacksBut(reinterpret_cast<uint64_t>(__builtin_frame_address(0)),
                    [](uint64_t low, uint64_t high) { forgetRange(g_stack, low, high); });
}

bool stackObjectStartsAt(uint64_t start) { return wordAtStart(g_stack, start) != 0; }

void keepHeapBlock(uint64_t start, uint64_t size, veldspar_heap_site* site) {
    if (size > g_heap.probeSpan) noticeForkFromProgram();
    keepBlock(g_heap, start, size, numberOf(site));
}

bool forgetHeapBlock(uint64_t start, veldspar_heap_site*& site) {
    noticeForkFromProgram();
    uint64_t word = forgetBlock(g_heap, start, 0);
    if (word == 0) return false;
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
    BlockShadow_s* shadow = nullptr;
    std::string site;  // "(heap from ...)", or a local's name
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
    return last.word != 0 && wordAtStart(*last.shadow, last.start) == last.word;
}

}  // namespace

const Variable_s* keptVariableAt(uint64_t address) {
    LastBlocks_s& lastBlocks = ownLastBlocks();
    LastBlock_s* last = nullptr;
    for (LastBlock_s& block : lastBlocks.blocks)
        if (address - block.start < block.size && stillKept(block)) last = &block;
    if (last == nullptr) {
        uint64_t start = 0;
        uint64_t word = 0;
        BlockShadow_s* shadow = &g_heap;
        if (!blockHolding(*shadow, address, start, word)) {
            shadow = &g_stack;
            if (!onThreadStack(address) || !blockHolding(*shadow, address, start, word)) return nullptr;
        }
        last = &lastBlocks.blocks[lastBlocks.next];
        lastBlocks.next = (lastBlocks.next + 1) % kLastBlocks;
        last->start = start;
        last->size = sizeOfWord(word);
        last->word = word;
        last->offset = UINT64_MAX;
        last->shadow = shadow;
        last->site = siteText(*siteOf(word), start);
    }
    uint64_t offset = address - last->start;
    if (offset != last->offset) {
        const veldspar_heap_site& site = *siteOf(last->word);
        describePart(layoutOf(site), last->site, site.variable != nullptr, last->size, offset,
                     last->variable);
    }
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

namespace {

// A block that library code allocated under a call of the program's: the
// call's place and function, the allocation's type. One record per pair,
// made once.
veldspar_heap_site* composedSite(veldspar_heap_site* allocation, veldspar_heap_site* call) {
    static auto* composed =
        new std::map<std::pair<veldspar_heap_site*, veldspar_heap_site*>, veldspar_heap_site*>;
    noticeForkFromProgram();
    LockGuard_s guard(RuntimeLock::heapSites);
    veldspar_heap_site*& site = (*composed)[{allocation, call}];
    if (site == nullptr) {
        site = new veldspar_heap_site(*allocation);
        site->file = call->file;
        site->function = call->function;
        site->line = call->line;
        site->number = 0;
    }
    return site;
}

}  // namespace

extern "C" VELDSPAR_EXPORT void __veldspar_library_heap_block(void* block, uint64_t size,
                                                              veldspar_heap_site* site) {
    if (block == nullptr || !g_tracked) return;
    veldspar_heap_site* call = g_programCall;
    keepHeapBlock(reinterpret_cast<uint64_t>(block), size, call != nullptr ? composedSite(site, call) : site);
}

extern "C" VELDSPAR_EXPORT void __veldspar_stack_object(void* start, uint64_t size,
                                                        veldspar_heap_site* local) {
    keepBlock(g_stack, reinterpret_cast<uint64_t>(start), size, numberOf(local));
}

// Only the object itself: another may have taken its granule since.
extern "C" VELDSPAR_EXPORT void __veldspar_stack_object_end(void* start, veldspar_heap_site* local) {
    uint64_t number = __atomic_load_n(&local->number, __ATOMIC_ACQUIRE);
    uint64_t address = reinterpret_cast<uint64_t>(start);
    uint64_t word = wordAtStart(g_stack, address);
    if (number != 0 && numberOfWord(word) == number) forgetBlock(g_stack, address, word);
}
