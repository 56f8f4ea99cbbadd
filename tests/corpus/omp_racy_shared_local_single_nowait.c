// verdict: race  lines: 24 25
// One thread of the team sets a local of the thread that entered the region
// in a single nowait, after a loop of its own; the others read it as soon as
// they leave theirs.
#include <omp.h>
#include <stdio.h>

#include "churn.h"

enum { N = 4000 };

static unsigned long churned[N];
static unsigned long seen[64];

static unsigned long run(void)
{
    unsigned long offset = 0;
#pragma omp parallel
    {
#pragma omp for schedule(static) nowait
        for (int i = 0; i < N; i++)
            churned[i] = churn(i, 400);
#pragma omp single nowait
        offset = churn(3, 400) % 5 + 1;
        seen[omp_get_thread_num() % 64] = offset;
    }
    return offset;
}

int main(void)
{
    unsigned long offset = run();
    printf("%lu %lu\n", offset % 7, seen[0] % 7);
    return 0;
}
