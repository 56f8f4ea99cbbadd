// verdict: race-free
// Each thread adds to the shared total holding an OpenMP lock and then
// works on.
#include <omp.h>
#include <stdio.h>

static long total;
static omp_lock_t lock;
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
    omp_init_lock(&lock);
#pragma omp parallel
    {
        int id = omp_get_thread_num();
        omp_set_lock(&lock);
        total += id + 1;
        omp_unset_lock(&lock);
        churned[id % 64] = churn(id, 20000000);
    }
    omp_destroy_lock(&lock);
    printf("%ld %lu\n", total, churned[0] % 1000);
    return 0;
}
