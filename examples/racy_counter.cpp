// racy_counter: THREADS threads increment one global counter with no lock.
// Verdict: racy. The read-modify-write `counter++` in worker() races between
// every pair of threads, and increments get lost.
//
// Usage: racy_counter [THREADS]   (1 to 256, default 4)
//
// Each thread increments for a fixed wall-clock burst instead of a fixed count,
// so the program takes about the same time natively and under a slow detector,
// while the threads still overlap many thousands of times.
// A "race-line" comment marks each racing access and says what it does there.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;

long counter;
Clock::time_point deadline;

void worker(long* increments)
{
    long done = 0;
    while (Clock::now() < deadline) {
        counter++;  // race-line: read write
        done++;
    }
    *increments = done;
}

int main(int argc, char** argv)
{
    long threads = 4;
    if (argc > 2) {
        std::fprintf(stderr, "usage: racy_counter [THREADS]\n");
        return 2;
    }
    if (argc == 2) {
        char* end = nullptr;
        threads = std::strtol(argv[1], &end, 10);
        if (*argv[1] == '\0' || *end != '\0' || threads < 1 || threads > 256) {
            std::fprintf(stderr, "racy_counter: THREADS must be a number from 1 to 256, not '%s'\n",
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
    std::printf("%ld threads made %ld increments; counter is %ld (%ld lost)\n", threads, expected,
                counter, expected - counter);
    return 0;
}
