// THREADS threads increment one counter, each increment under one mutex.
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "workload_args.h"

namespace {

std::mutex g_counterLock;
// A plain integer is enough: increments hold g_counterLock, and main reads it after joining the
// threads.
unsigned long g_counter = 0;

void increment(long times) {
    for (long i = 0; i < times; ++i) {
        // Scoped to the loop body, so the lock is released and taken again for every increment.
        std::lock_guard<std::mutex> hold(g_counterLock);
        ++g_counter;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const char* usage = "mutex_counter INCREMENTS_PER_THREAD THREADS";
    requireArguments(argc, 2, usage);
    long times = positiveArgument(argv[1], "INCREMENTS_PER_THREAD", usage);
    long threads = positiveArgument(argv[2], "THREADS", usage);

    std::vector<std::thread> workers;
    for (long t = 0; t < threads; ++t) workers.emplace_back(increment, times);
    for (std::thread& worker : workers) worker.join();
    // With no increment lost, 1000 increments on 4 threads print 4000.
    std::printf("checksum %lu\n", g_counter);
    return 0;
}
