// verdict: race  lines: 20 28
// One thread resets a pair of counters with one 16-byte vector store while
// another bumps the second counter, with no lock between them.
#include <pthread.h>
#include <stdio.h>

#include "churn.h"

typedef long pair_vector __attribute__((vector_size(16)));

static struct {
    _Alignas(16) long low;
    long high;
} counters;
static unsigned long churned[2];

static void *resetter(void *arg)
{
    churned[0] = churn(1, 1000000);
    *(pair_vector *)&counters = (pair_vector){0, 0};
    churned[0] += churn(3, 1000000);
    return arg;
}

static void *bumper(void *arg)
{
    churned[1] = churn(2, 1000000);
    counters.high++;
    churned[1] += churn(4, 1000000);
    return arg;
}

int main(void)
{
    pthread_t threads[2];
    pthread_create(&threads[0], NULL, resetter, NULL);
    pthread_create(&threads[1], NULL, bumper, NULL);
    for (int t = 0; t < 2; t++)
        pthread_join(threads[t], NULL);
    printf("%lu %d\n", (churned[0] + churned[1]) % 7, counters.high >= 0);
    return 0;
}
