// verdict: race  lines: 22 26
// The first thread of the team updates a progress level with a plain store
// while the others poll it with `omp atomic read`: an atomic read does not
// make the plain write it races with atomic.
#include <omp.h>
#include <stdio.h>

#include "churn.h"

enum { STEPS = 2000 };

static int level;
static unsigned long churned[64];

int main(void)
{
#pragma omp parallel
    {
        int me = omp_get_thread_num();
        for (int step = 0; step < STEPS; step++) {
            if (me == 0) {
                level = step;
            } else {
                int seen;
#pragma omp atomic read
                seen = level;
                churned[me % 64] += seen;
            }
            churned[me % 64] += churn(step, 200);
        }
    }
    unsigned long sum = 0;
    for (int t = 0; t < 64; t++)
        sum += churned[t];
    printf("%lu\n", sum % 7);
    return 0;
}
