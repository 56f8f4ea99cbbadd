// verdict: race-free
// A worker keeps reading a configuration value in its busy loop, which
// calls the maths library and runs for 20 ms; the main thread, a few
// milliseconds after starting it, writes the value once. Both sides are
// relaxed atomics.
#include <cmath>
#include <cstdio>
#include <thread>
#include <time.h>

#include "churn.h"

static int verbosity = 1;
static double result;

static long elapsedUs(const timespec& start)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start.tv_sec) * 1000000 + (now.tv_nsec - start.tv_nsec) / 1000;
}

static void work()
{
    // Busy for 20 ms, well past the write, however late it starts.
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    double x = 0;
    for (int round = 1; round % 64 != 0 || elapsedUs(start) < 20000; round++)
        x += std::sin(x + __atomic_load_n(&verbosity, __ATOMIC_RELAXED));
    result = x;
}

int main()
{
    std::thread worker(work);
    unsigned long churned = churn(2, 2000000);
    __atomic_store_n(&verbosity, 2, __ATOMIC_RELAXED);
    worker.join();
    std::printf("%d\n", result + churned % 7 > -1);
    return 0;
}
