// verdict: race-free
// Each thread of the first region fills its own cell once; each thread of
// the second reads its neighbour's. The end of the first region and the
// start of the second order the two, though the team's threads live on.
#include <omp.h>
#include <stdio.h>

#include "churn.h"

enum { MAX_THREADS = 64 };

static long cells[MAX_THREADS];
static unsigned long churned[MAX_THREADS];

int main(void)
{
    int team = 1;
#pragma omp parallel
    {
        int t = omp_get_thread_num();
#pragma omp single
        team = omp_get_num_threads();
        cells[t % MAX_THREADS] = t + 1;
        churned[t % MAX_THREADS] = churn(t, (t + 1) * 2000000);
    }
    long sum = 0;
#pragma omp parallel reduction(+ : sum)
    {
        int t = omp_get_thread_num();
        sum += cells[(t + 1) % team % MAX_THREADS];
    }
    printf("%ld %lu\n", sum > 0, churned[0] % 7);
    return 0;
}
