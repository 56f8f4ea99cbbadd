// verdict: race  lines: 17 25
// The worker counts one event with an atomic read-modify-write and works on;
// the resetter, started first, works and then clears the counter with a
// plain write. Nothing orders the write after the increment, or before it.
#include <pthread.h>
#include <stdio.h>

#include "churn.h"

static long events;

static unsigned long churned[2];

static void *worker(void *arg)
{
    churned[0] = churn(1, 2000000);
    __atomic_fetch_add(&events, 1, __ATOMIC_SEQ_CST);
    churned[0] += churn(churned[0], 60000000);
    return arg;
}

static void *resetter(void *arg)
{
    churned[1] = churn(2, 20000000);
    events = 0;
    return arg;
}

int main(void)
{
    pthread_t threads[2];
    pthread_create(&threads[1], NULL, resetter, NULL);
    pthread_create(&threads[0], NULL, worker, NULL);
    for (int t = 0; t < 2; t++)
        pthread_join(threads[t], NULL);
    printf("%d %lu\n", events <= 1, (churned[0] + churned[1]) % 1000);
    return 0;
}
