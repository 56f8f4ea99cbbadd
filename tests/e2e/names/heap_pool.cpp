// A replaced operator new that hands out slots of a pool, which its operator
// delete keeps for the pool's own reuse without free: a slot taken back out
// of the pool never reads as the object deleted there. The pool serves
// every object, the tool's own too, as a replaced operator new serves every
// library of the program. Every access is delivered, so that the tool's
// allocations through this operator new, which end the threads' flights,
// cannot hide the race; each race is still reported once
// (--reports-per-race), where its thousands of meetings' reports would
// exhaust the pool.
// expect-variable: <unknown>
// expect-options: --every-access
#include <pthread.h>
#include <sys/mman.h>
#include <atomic>
#include <cstddef>
#include <new>
#include "../programs/deadline.h"
struct Stats {
    long hits;
    long misses;
};
// Lock-free: the runtime's own set-up may come back into it. Every delivery
// allocates a record of the tool's, which this pool never takes back: it is
// large enough for a burst of them at the rate the tool's lock allows.
static const std::size_t pool_size = std::size_t(1) << 30;  // reserved, touched as used
static std::atomic<unsigned char*> pool;
static std::atomic<std::size_t> used;
static void* spare;
static Stats* volatile kept;
void* operator new(std::size_t size) {
    unsigned char* start = pool.load();
    if (!start) {
        void* fresh = mmap(nullptr, pool_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (!pool.compare_exchange_strong(start, static_cast<unsigned char*>(fresh))) munmap(fresh, pool_size);
        else start = static_cast<unsigned char*>(fresh);
    }
    std::size_t offset = used.fetch_add((size + 15) & ~std::size_t(15));
    if (offset + size > pool_size) throw std::bad_alloc();
    return start + offset;
}
void operator delete(void* slot) noexcept { spare = slot; }
void operator delete(void* slot, std::size_t) noexcept { spare = slot; }
static void* edit(void* shared) {
    char* text = static_cast<char*>(shared);
    while (before_deadline()) text[8]++; // race-line: read write
    return nullptr;
}
int main() {
    kept = new Stats();
    delete kept;
    void* slot = spare;
    pthread_t threads[2];
    start_burst(300);
    for (auto& thread : threads) pthread_create(&thread, nullptr, edit, slot);
    for (auto& thread : threads) pthread_join(thread, nullptr);
    return 0;
}
