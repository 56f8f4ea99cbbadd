// verdict: race-free
// Each worker counts once with a seq_cst read-modify-write, says so with a
// release store of its own flag and works on. The creator waits for both
// flags with acquire loads and reads the counter plainly while the workers
// still run: each increment comes before the release the creator read, so
// it is ordered before the read. It reads it again after joining them.
#include <pthread.h>
#include <stdio.h>

#include "churn.h"

enum { WORKERS = 2 };

static long events;
static int arrived[WORKERS];
static unsigned long churned[WORKERS];

static void *worker(void *arg)
{
    long t = (long)arg;
    churned[t] = churn((unsigned long)t, 1000000);
    __atomic_fetch_add(&events, 1, __ATOMIC_SEQ_CST);
    __atomic_store_n(&arrived[t], 1, __ATOMIC_RELEASE);
    churned[t] += churn(churned[t], 20000000);
    return arg;
}

int main(void)
{
    pthread_t threads[WORKERS];
    for (long t = 0; t < WORKERS; t++)
        pthread_create(&threads[t], NULL, worker, (void *)t);
    for (int t = 0; t < WORKERS; t++)
        while (!__atomic_load_n(&arrived[t], __ATOMIC_ACQUIRE))
            ;
    long counted = events;
    for (int t = 0; t < WORKERS; t++)
        pthread_join(threads[t], NULL);
    printf("%ld %ld %lu\n", counted, events, (churned[0] + churned[1]) % 1000);
    return 0;
}
