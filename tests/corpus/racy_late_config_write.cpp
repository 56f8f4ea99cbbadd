// verdict: race  lines: 19 27
// A worker keeps reading a configuration value in its busy loop, which
// calls the maths library; the main thread, a few milliseconds after
// starting it, writes the value once. Nothing orders the write with the
// reads around it.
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
        x += std::sin(x + verbosity);
    result = x;
}

int main()
{
    std::thread worker(work);
    unsigned long churned = churn(2, 300000);
    verbosity = 2;
    worker.join();
    std::printf("%d\n", result + churned % 7 > -1);
    return 0;
}
