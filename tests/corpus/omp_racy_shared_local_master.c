// verdict: race  lines: 20 24
// The master thread sets a local of its own, shared with the team, once; the
// others read it after their share of a nowait loop. master has no barrier.
#include <omp.h>
#include <stdio.h>

#include "churn.h"

enum { N = 4000 };

static unsigned long churned[N];
static unsigned long seen[64];

static unsigned long run(void)
{
    unsigned long scale = 1;
#pragma omp parallel
    {
#pragma omp master
        scale = 3;
#pragma omp for schedule(static) nowait
        for (int i = 0; i < N; i++)
            churned[i] = churn(i, 400);
        seen[omp_get_thread_num() % 64] = scale;
    }
    return scale;
}

int main(void)
{
    unsigned long scale = run();
    printf("%lu %lu\n", scale, (churned[0] + seen[0]) % 7);
    return 0;
}
