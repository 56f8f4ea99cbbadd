// verdict: race-free
// Each thread fills its chunk of a nowait loop, one of them then sets a
// local of the thread that entered the region in a single block, and the
// single's barrier orders both before every thread reads the local and the
// others' chunks, which a second loop does in reverse.
#include <omp.h>
#include <stdio.h>

#include "churn.h"

enum { N = 4000 };

static unsigned long filled[N];
static unsigned long reversed[N];

static unsigned long run(void)
{
    unsigned long scale = 1;
#pragma omp parallel
    {
#pragma omp for schedule(static) nowait
        for (int i = 0; i < N; i++)
            filled[i] = churn(i, i < N / 4 ? 800 : 400);
#pragma omp single
        scale = churn(7, 400) % 5 + 2;
#pragma omp for schedule(static) nowait
        for (int i = 0; i < N; i++)
            reversed[i] = filled[N - 1 - i] * scale;
    }
    return scale;
}

int main(void)
{
    unsigned long scale = run();
    printf("%lu %lu\n", scale, reversed[0] % 7);
    return 0;
}
