// verdict: race  lines: 22 31
// The worker sets the mode once, at its start, and then works; the monitor
// works first and reads the mode once, tens of milliseconds later. Nothing
// orders the two.
#include <pthread.h>
#include <stdio.h>

static int mode;

// Work with no synchronisation in it.
static unsigned long churn(unsigned long seed, long rounds)
{
    for (long i = 0; i < rounds; i++)
        seed = seed * 6364136223846793005ul + 1442695040888963407ul;
    return seed;
}

static unsigned long churned[2];

static void *worker(void *arg)
{
    mode = 2;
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
    void *seen;
    pthread_join(threads[0], NULL);
    pthread_join(threads[1], &seen);
    printf("%ld %lu\n", (long)seen, (churned[0] + churned[1]) % 1000);
    return 0;
}
