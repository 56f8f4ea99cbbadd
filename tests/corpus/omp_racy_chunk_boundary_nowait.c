// verdict: race  lines: 24 28
// Each thread fills its static chunk of one loop and, with no barrier after
// it, sums neighbours over its chunk of a second loop of the same schedule:
// its last iteration reads the first cell of the next thread's chunk, which
// that thread wrote at the start of its first loop. Later chunks of the second
// loop take longer, so the writer is still at work when the reader gets there.
#include <stdio.h>

#include "churn.h"

enum { N = 4000 };

static double cells[N + 1];
static double sums[N];
static unsigned long churned[N];

int main(void)
{
    cells[N] = N;
#pragma omp parallel
    {
#pragma omp for schedule(static) nowait
        for (int i = 0; i < N; i++)
            cells[i] = i * 0.5;
#pragma omp for schedule(static) nowait
        for (int i = 0; i < N; i++) {
            churned[i] = churn(i, i * 4);
            sums[i] = cells[i] + cells[i + 1];
        }
    }
    unsigned long sum = 0;
    for (int i = 0; i < N; i++)
        sum += churned[i];
    printf("%.1f %lu\n", sums[N - 1], sum % 7);
    return 0;
}
