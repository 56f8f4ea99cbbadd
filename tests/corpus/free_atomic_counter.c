// verdict: race-free
// Statistics counters updated with C11 atomics.
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>

enum { THREADS = 4, PACKETS = 5000 };

static atomic_long packets_seen;
static atomic_long bytes_seen;

static void *receive(void *arg)
{
    long id = (long)arg;
    for (int p = 0; p < PACKETS; p++) {
        // Relaxed order is enough: atomicity alone keeps increments from being lost, and no other
        // data is published through the counters.
        atomic_fetch_add_explicit(&packets_seen, 1, memory_order_relaxed);
        atomic_fetch_add_explicit(&bytes_seen, 64 + (p + id) % 1400, memory_order_relaxed);
    }
    return NULL;
}

int main(void)
{
    pthread_t threads[THREADS];
    for (long t = 0; t < THREADS; t++)
        pthread_create(&threads[t], NULL, receive, (void *)t);
    for (int t = 0; t < THREADS; t++)
        pthread_join(threads[t], NULL);
    // The joins order all additions before these loads, so packets is exactly 4 * 5000 = 20000.
    printf("packets %ld bytes %ld\n", atomic_load(&packets_seen), atomic_load(&bytes_seen));
    return 0;
}
