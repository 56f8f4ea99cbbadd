// verdict: race-free
// Each thread fills its slot and counts itself in with a sequentially
// consistent atomic capture; the last one in sums every slot, ordered after
// all the others by the chain of atomic updates.
#include <omp.h>
#include <stdio.h>

static long slots[64];
static int arrived;
static long sum;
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
        int rank;
#pragma omp atomic capture seq_cst
        rank = ++arrived;
        if (rank == team)
            for (int i = 0; i < team && i < 64; i++)
                sum += slots[i];
        churned[id] = churn(id, 20000000);
    }
    printf("%ld %lu\n", sum, churned[0] % 1000);
    return 0;
}
