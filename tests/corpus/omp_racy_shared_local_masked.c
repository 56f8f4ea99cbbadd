// verdict: race  lines: 21 25
// The team's second thread sets a local of the thread that entered the
// region in a masked block, which has no barrier, then works through the
// longest chunk of a nowait loop; the others read the local after theirs.
#include <omp.h>
#include <stdio.h>

#include "churn.h"

enum { N = 4000 };

static unsigned long churned[N];
static unsigned long seen[64];

static unsigned long run(void)
{
    unsigned long limit = 1;
#pragma omp parallel
    {
#pragma omp masked filter(1)
        limit = 5;
#pragma omp for schedule(static) nowait
        for (int i = 0; i < N; i++)
            churned[i] = churn(i, i / (N / 4) == 1 ? 800 : 400);
        seen[omp_get_thread_num() % 64] = limit;
    }
    return limit;
}

int main(void)
{
    unsigned long limit = run();
    printf("%lu %lu\n", limit, (churned[0] + seen[0]) % 7);
    return 0;
}
