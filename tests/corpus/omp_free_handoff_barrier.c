// verdict: race-free
// Each thread fills its slot, waits at a barrier, then rewrites its
// neighbour's slot and works on.
#include <omp.h>
#include <stdio.h>

static long slots[64];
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
        int team = omp_get_num_threads();
        slots[id] = id + 1;
#pragma omp barrier
        slots[(id + 1) % team % 64] *= 10;
        churned[id] = churn(id, 20000000);
    }
    printf("%ld %lu\n", slots[0], churned[0] % 1000);
    return 0;
}
