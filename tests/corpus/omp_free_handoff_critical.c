// verdict: race-free
// Each thread adds to the shared total inside a critical section and then
// works on: the next thread in the critical section is ordered after it.
#include <omp.h>
#include <stdio.h>

static long total;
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
        int id = omp_get_thread_num();
#pragma omp critical
        total += id + 1;
        churned[id % 64] = churn(id, 20000000);
    }
    printf("%ld %lu\n", total, churned[0] % 1000);
    return 0;
}
