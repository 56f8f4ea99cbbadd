// verdict: race-free
// Iterations record themselves in a shared log, in order, inside an ordered
// region; the work after it runs unordered.
#include <stdio.h>

enum { ITERATIONS = 16 };

static long last_logged;
static long log_length;
static unsigned long churned[ITERATIONS];

// Work with no synchronisation in it.
static unsigned long churn(unsigned long seed, long rounds)
{
    for (long i = 0; i < rounds; i++)
        seed = seed * 6364136223846793005ul + 1442695040888963407ul;
    return seed;
}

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
