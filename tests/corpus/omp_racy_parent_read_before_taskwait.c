// verdict: race  lines: 18 22
// The parent creates a task that fills in its local, then reads the local
// itself before the taskwait that would order the two.
#include <stdio.h>

#include "churn.h"

static unsigned long churned[2];

static long step(long seed)
{
    long value = 0;
#pragma omp parallel num_threads(2)
#pragma omp single
    {
#pragma omp task shared(value)
        {
            value = seed * 3;
            churned[0] = churn(seed, 2000000);
        }
        churned[1] = churn(seed + 1, 20000000);
        long seen = value;
#pragma omp taskwait
        value += seen;
    }
    return value;
}

int main(void)
{
    printf("%ld %lu\n", step(5) > 0, (churned[0] + churned[1]) % 7);
    return 0;
}
