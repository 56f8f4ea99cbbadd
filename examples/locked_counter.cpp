// locked_counter: THREADS threads increment one global counter under a std::mutex.
// Verdict: race-free. Every access to `counter` happens with `counter_lock` held,
// so no increment is lost.
//
// Usage: locked_counter [THREADS]   (1 to 256, default 4)
//
// Like racy_counter, the threads run for a fixed wall-clock burst, so the lock
// is contended many thousands of times even under a slow detector.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;

long counter;
std::mutex counter_lock;
Clock::time_point deadline;

void worker(long* increments)
{
    long done = 0;
    while (Clock::now() < deadline) {
        std::lock_guard<std::mutex> hold(counter_lock);
        counter++;
        done++;
    }
    *increments = done;
}

int main(int argc, char** argv)
{
    long threads = 4;
    if (argc > 2) {
        std::fprintf(stderr, "usage: locked_counter [THREADS]\n");
        return 2;
    }
    if (argc == 2) {
        char* end = nullptr;
        threads = std::strtol(argv[1], &end, 10);
        if (*argv[1] == '\0' || *end != '\0' || threads < 1 || threads > 256) {
            std::fprintf(stderr,
                         "locked_counter: THREADS must be a number from 1 to 256, not '%s'\n",
                         argv[1]);
            return 2;
        }
    }

    deadline = Clock::now() + std::chrono::milliseconds(300);
    std::vector<long> increments(threads);
    std::vector<std::thread> pool;
    for (long i = 0; i < threads; ++i)
        pool.emplace_back(worker, &increments[i]);
    for (std::thread& t : pool)
        t.join();

    long expected = 0;
    for (long n : increments)
        expected += n;
    std::printf("%ld threads: counter is %s\n", threads,
                counter == expected ? "exact" : "WRONG");
    return counter == expected ? 0 : 1;
}
