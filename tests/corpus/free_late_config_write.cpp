// verdict: race-free
// A worker keeps reading a configuration value in its busy loop, which
// calls the maths library; the main thread, a few milliseconds after
// starting it, writes the value once. Both sides are relaxed atomics.
#include <cmath>
#include <cstdio>
#include <thread>

#include "churn.h"

static int verbosity = 1;
static double result;

static void work()
{
    double x = 0;
    for (int round = 0; round < 200000; round++)
        x += std::sin(x + __atomic_load_n(&verbosity, __ATOMIC_RELAXED));
    result = x;
}

int main()
{
    std::thread worker(work);
    unsigned long churned = churn(2, 300000);
    __atomic_store_n(&verbosity, 2, __ATOMIC_RELAXED);
    worker.join();
    std::printf("%d\n", result + churned % 7 > -1);
    return 0;
}
