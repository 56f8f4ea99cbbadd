// verdict: race-free
// One thread computes a setting in a single construct and broadcasts it
// with copyprivate; every thread then uses its own copy.
#include <omp.h>
#include <stdio.h>

static long used[64];
static unsigned long churned[64];

// Work with no synchronisation in it.
static unsigned long churn(unsigned long seed, long rounds)
{
    for (long i = 0; i < rounds; i++)
        seed = seed * 6364136223846793005ul + 1442695040888963407ul;
    return seed;
}

int main(void)
{
#pragma omp parallel
    {
        int id = omp_get_thread_num() % 64;
        long setting;
#pragma omp single copyprivate(setting)
        setting = 42;
        used[id] = setting;
        churned[id] = churn(id, 20000000);
    }
    printf("%ld %lu\n", used[0], churned[0] % 1000);
    return 0;
}
