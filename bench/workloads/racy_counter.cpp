// Four threads count finished work items in one counter with no
// synchronisation at all: a data race on every increment. Each item is a
// little private work, so the racy accesses are a small part of all work.
// The total varies from run to run.
#include <cstdint>
#include <cstdio>
#include <thread>
#include <vector>

#include "workload_args.h"

namespace {

constexpr int kStepsPerItem = 64;

// Volatile keeps one load and one store per increment, as unoptimised code
// would have; otherwise the compiler may keep the counter in a register.
volatile unsigned long g_counter = 0;

void work(long items, uint64_t seed, uint64_t& result) {
    uint64_t state = seed;
    for (long i = 0; i < items; ++i) {
        for (int step = 0; step < kStepsPerItem; ++step) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
        }
        g_counter = g_counter + 1;
    }
    result = state;
}

}  // namespace

int main(int argc, char** argv) {
    const char* usage = "racy_counter ITEMS_PER_THREAD";
    requireArguments(argc, 1, usage);
    long items = positiveArgument(argv[1], "ITEMS_PER_THREAD", usage);

    std::vector<uint64_t> results(4);
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back(work, items, 0x9e3779b97f4a7c15ULL + t, std::ref(results[t]));
    for (std::thread& worker : workers) worker.join();

    uint64_t checksum = 0;
    for (uint64_t result : results) checksum ^= result;
    std::printf("checksum %llu counter %lu\n", static_cast<unsigned long long>(checksum),
                static_cast<unsigned long>(g_counter));
    return 0;
}
