// verdict: race  lines: 21 22
// Tracking the largest latency seen: the compare and the store race with
// other threads doing the same.
#include <pthread.h>
#include <stdio.h>

enum { THREADS = 4, SAMPLES = 5000 };

static unsigned max_latency;

static unsigned fake_latency(unsigned seed)
{
    return (seed * 2654435761u) >> 20;
}

static void *measure(void *arg)
{
    unsigned id = (unsigned)(long)arg;
    for (unsigned s = 0; s < SAMPLES; s++) {
        unsigned latency = fake_latency(s * THREADS + id);
        if (latency > max_latency)
            max_latency = latency;
    }
    return NULL;
}

int main(void)
{
    pthread_t threads[THREADS];
    for (long t = 0; t < THREADS; t++)
        pthread_create(&threads[t], NULL, measure, (void *)t);
    for (int t = 0; t < THREADS; t++)
        pthread_join(threads[t], NULL);
    printf("max latency %u\n", max_latency);
    return 0;
}
