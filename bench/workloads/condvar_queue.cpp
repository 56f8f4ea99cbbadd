// One producer hands numbers to one consumer through a bounded queue guarded
// by a mutex and two condition variables.
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include "workload_args.h"

namespace {

constexpr size_t kCapacity = 64;

std::mutex g_queueLock;
std::condition_variable g_notEmpty;
std::condition_variable g_notFull;
// Touched only with g_queueLock held, the wait predicates included.
std::deque<uint64_t> g_queue;

void produce(long items) {
    for (long i = 1; i <= items; ++i) {
        std::unique_lock<std::mutex> hold(g_queueLock);
        // The predicate is tested before sleeping and after each wake-up, so a spurious wake-up or
        // an earlier notification does no harm. With 64 numbers queued the producer sleeps until
        // one is popped.
        g_notFull.wait(hold, [] { return g_queue.size() < kCapacity; });
        g_queue.push_back(static_cast<uint64_t>(i) * 2654435761u);
        // One wake-up is enough, as only one thread ever waits on each condition variable.
        g_notEmpty.notify_one();
    }
}

// Must get the same count as produce(): a larger one would wait forever on an empty queue, a
// smaller one could leave the producer stuck on a full one.
uint64_t consume(long items) {
    uint64_t sum = 0;
    for (long i = 0; i < items; ++i) {
        std::unique_lock<std::mutex> hold(g_queueLock);
        g_notEmpty.wait(hold, [] { return !g_queue.empty(); });
        sum += g_queue.front();
        g_queue.pop_front();
        g_notFull.notify_one();
    }
    return sum;
}

}  // namespace

int main(int argc, char** argv) {
    const char* usage = "condvar_queue ITEMS";
    requireArguments(argc, 1, usage);
    long items = positiveArgument(argv[1], "ITEMS", usage);

    uint64_t checksum = 0;
    std::thread consumer([&] { checksum = consume(items); });
    produce(items);
    consumer.join();
    std::printf("checksum %llu\n", static_cast<unsigned long long>(checksum));
    return 0;
}
