// verdict: race  lines: 17 25
// A monitor polls a status word with atomic loads between steps of its work,
// which calls the maths library; the main thread, late, sets the status with
// a plain store. The loads are atomic, the store is not, and nothing orders
// the two.
#include <cmath>
#include <cstdio>
#include <thread>

#include "churn.h"

static int status;
static double progress;

static void monitor()
{
    while (__atomic_load_n(&status, __ATOMIC_ACQUIRE) == 0)
        progress = std::sin(progress) + 1;
}

int main()
{
    std::thread watcher(monitor);
    unsigned long churned = churn(2, 3000000);
    status = 2;
    watcher.join();
    std::printf("%d\n", progress + churned % 7 > -1);
    return 0;
}
