// verdict: race  lines: 27 30
// Without a barrier between them, the first thread of the team raises the
// phase once at its start while the last reads it once after its share of
// the work.
#include <omp.h>
#include <stdio.h>

static int phase;
static long seen;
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
        int team = omp_get_num_threads();
        if (id == 0)
            phase = 1;
        churned[id % 64] = churn(id, id == 0 ? 60000000 : 20000000);
        if (id == team - 1 && id != 0)
            seen = phase;
    }
    printf("%ld %lu\n", seen, churned[0] % 1000);
    return 0;
}
