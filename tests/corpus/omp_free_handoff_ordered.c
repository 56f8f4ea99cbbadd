// verdict: race-free
// Iterations record themselves in a shared log, in order, inside an ordered
// region; the work after it runs unordered.
#include <stdio.h>

#include "churn.h"

enum { ITERATIONS = 16 };

static long last_logged;
static long log_length;
static unsigned long churned[ITERATIONS];

int main(void)
{
#pragma omp parallel for ordered schedule(static, 1)
    for (int i = 0; i < ITERATIONS; i++) {
#pragma omp ordered
        {
            last_logged = i;
            log_length++;
        }
        churned[i] = churn(i, 3000000);
    }
    printf("%ld %ld %lu\n", last_logged, log_length, churned[0] % 1000);
    return 0;
}
