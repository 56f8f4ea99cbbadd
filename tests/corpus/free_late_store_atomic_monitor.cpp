// verdict: race-free
// A monitor polls a status word with atomic loads between steps of its work,
// which calls the maths library; the main thread, late, sets the status with
// an atomic store.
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
    __atomic_store_n(&status, 2, __ATOMIC_RELEASE);
    watcher.join();
    std::printf("%d\n", progress + churned % 7 > -1);
    return 0;
}
