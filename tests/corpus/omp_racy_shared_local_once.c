// verdict: race  lines: 19 22
// A local of the thread that enters the region is shared with the team; the
// thread that gets the first chunk writes it once, while every thread reads
// it in its last iteration, with no barrier between.
#include <stdio.h>

#include "churn.h"

enum { N = 4000 };

static unsigned long churned[N];

static void run(void)
{
    int limit = 0;
#pragma omp parallel for schedule(static)
    for (int i = 0; i < N; i++) {
        if (i == 0)
            limit = 7;
        churned[i] = churn(i, i % 1000 * 40);
        if (i % (N / 4) == N / 4 - 1)
            churned[i] += limit;
    }
}

int main(void)
{
    run();
    unsigned long sum = 0;
    for (int i = 0; i < N; i++)
        sum += churned[i];
    printf("%lu\n", sum % 7);
    return 0;
}
