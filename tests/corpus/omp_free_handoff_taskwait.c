// verdict: race-free
// One thread makes tasks that each fill a result and then work on; after
// taskwait it rewrites every result.
#include <stdio.h>

enum { TASKS = 8 };

static long results[TASKS];
static unsigned long churned[TASKS];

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
#pragma omp single
    {
        for (int t = 0; t < TASKS; t++) {
#pragma omp task firstprivate(t)
            {
                results[t] = t + 1;
                churned[t] = churn(t, 5000000);
            }
        }
#pragma omp taskwait
        for (int t = 0; t < TASKS; t++)
            results[t] *= 10;
    }
    printf("%ld %lu\n", results[TASKS - 1], churned[0] % 1000);
    return 0;
}
