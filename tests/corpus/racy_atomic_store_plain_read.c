// verdict: race  lines: 18 27
// The worker sets the mode once with a relaxed atomic store and works on;
// the monitor, started first, works and then reads the mode plainly. The
// store is atomic, the read is not, and nothing orders the two.
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>

#include "churn.h"

static atomic_int mode;

static unsigned long churned[2];

static void *worker(void *arg)
{
    churned[0] = churn(1, 2000000);
    atomic_store_explicit(&mode, 2, memory_order_relaxed);
    churned[0] += churn(churned[0], 60000000);
    return arg;
}

static void *monitor(void *arg)
{
    churned[1] = churn(2, 20000000);
    long seen;
    seen = *(int *)&mode;
    return (void *)seen;
}

int main(void)
{
    pthread_t threads[2];
    pthread_create(&threads[1], NULL, monitor, NULL);
    pthread_create(&threads[0], NULL, worker, NULL);
    void *seen;
    pthread_join(threads[0], NULL);
    pthread_join(threads[1], &seen);
    printf("%ld %lu\n", (long)seen, (churned[0] + churned[1]) % 1000);
    return 0;
}
