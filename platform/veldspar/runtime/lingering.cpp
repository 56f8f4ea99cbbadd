/*
 * Keeps the clock that decides how long a flight may outlast its thread's release. Releases
 * advance one process-wide counter, threads note the value they read from it, and a stamp is
 * weighed against the least of the other threads' notes. A separate test on addresses tells
 * whether a site belongs to the main program, from the program headers the kernel handed over.
 */
#include "lingering.h"

#include <elf.h>
#include <link.h>
#include <sys/auxv.h>

#include <limits>

#include "threads.h"

alignas(64) std::atomic<uint64_t> __veldspar_epoch{1};
__thread uint64_t g_acquiredEpoch;

void recordThreadStart(ThreadState_s& thread) {
    thread.acquiredEpoch = &g_acquiredEpoch;
    // Set up at its first access, a thread may have recorded since it began;
    // recording again would only hide what it can still meet.
    if (__atomic_load_n(&g_acquiredEpoch, __ATOMIC_RELAXED) == 0)
        __atomic_store_n(&g_acquiredEpoch, __veldspar_epoch.load(std::memory_order_acquire),
                         __ATOMIC_RELAXED);
}

void recordHandlerReturn(ThreadState_s& thread) {
    // A nested handler that records between the load and the store would be
    // overwritten: the load is repeated until no release came in between.
    uint64_t epoch = __veldspar_epoch.load(std::memory_order_acquire);
    for (;;) {
        __atomic_store_n(&thread.handlerEpoch, epoch, __ATOMIC_RELAXED);
        uint64_t again = __veldspar_epoch.load(std::memory_order_acquire);
        if (again == epoch) return;
        epoch = again;
    }
}

// fetch_add returns the value before the increment, hence the + 1: at epoch 5, two releases at
// once get 6 and 7, never the same stamp.
uint64_t stampRelease() { return __veldspar_epoch.fetch_add(1, std::memory_order_seq_cst) + 1; }

uint64_t threadEpoch(const ThreadState_s& thread) {
    uint64_t acquired = thread.acquiredEpoch ? __atomic_load_n(thread.acquiredEpoch, __ATOMIC_RELAXED) : 0;
    uint64_t handler = __atomic_load_n(&thread.handlerEpoch, __ATOMIC_RELAXED);
    // Zero here outweighs a handler's record: the thread still counts as not set up.
    if (acquired == 0) return 0;
    return acquired > handler ? acquired : handler;
}

uint64_t leastOtherEpoch(const ThreadState_s& self) {
    // Stays at the maximum when no other thread has a nonzero epoch, so no stamp lies above the
    // result.
    uint64_t least = std::numeric_limits<uint64_t>::max();
    visitOtherThreads(
        self,
        [](const ThreadState_s& thread, void* data) {
            uint64_t& least = *static_cast<uint64_t*>(data);
            uint64_t epoch = threadEpoch(thread);
            if (epoch != 0 && epoch < least) least = epoch;
            return false;
        },
        &least);
    return least;
}

namespace {

struct Range_s {
    uintptr_t start;
    uintptr_t end;
};

Range_s mainProgramRange() {
    auto* headers = reinterpret_cast<const ElfW(Phdr)*>(getauxval(AT_PHDR));
    size_t count = getauxval(AT_PHNUM);
    // The table's real address less its linked one gives the load bias: 0x555555554040 with
    // p_vaddr 0x40 gives 0x555555554000. Without a PT_PHDR entry it stays 0.
    uintptr_t bias = 0;
    for (size_t i = 0; i < count; ++i)
        if (headers[i].p_type == PT_PHDR) bias = reinterpret_cast<uintptr_t>(headers) - headers[i].p_vaddr;
    // Starts inverted, so without a PT_LOAD segment no address is inside.
    Range_s range = {std::numeric_limits<uintptr_t>::max(), 0};
    for (size_t i = 0; i < count; ++i) {
        if (headers[i].p_type != PT_LOAD) continue;
        range.start = std::min<uintptr_t>(range.start, bias + headers[i].p_vaddr);
        range.end = std::max<uintptr_t>(range.end, bias + headers[i].p_vaddr + headers[i].p_memsz);
    }
    return range;
}

}  // namespace

bool inMainProgram(uintptr_t address) {
    static const Range_s range = mainProgramRange();
    return address >= range.start && address < range.end;
}

bool siteStaysMapped(const veldspar_site* site) { return inMainProgram(reinterpret_cast<uintptr_t>(site)); }
