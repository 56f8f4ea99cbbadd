// verdict: race  lines: 18 29
// The worker sets the mode once, then passes through a lock of its own
// (a release nothing else acquires) and works on; the monitor, already
// working, reads the mode once, tens of milliseconds later. Nothing orders
// the two.
#include <pthread.h>
#include <stdio.h>

#include "churn.h"

static int mode;
static pthread_mutex_t own = PTHREAD_MUTEX_INITIALIZER;
static unsigned long churned[3];

static void *worker(void *arg)
{
    churned[2] = churn(3, 5000000);
    mode = 2;
    pthread_mutex_lock(&own);
    pthread_mutex_unlock(&own);
    churned[0] = churn(1, 60000000);
    return arg;
}

static void *monitor(void *arg)
{
    churned[1] = churn(2, 20000000);
    long seen;
    seen = mode;
    return (void *)seen;
}

int main(void)
{
    pthread_t threads[2];
    pthread_create(&threads[0], NULL, worker, NULL);
    pthread_create(&threads[1], NULL, monitor, NULL);
    for (int t = 0; t < 2; t++)
        pthread_join(threads[t], NULL);
    printf("%lu\n", (churned[0] + churned[1] + churned[2]) % 7);
    return 0;
}
