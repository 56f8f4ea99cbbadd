// verdict: race-free
// Relaxed atomics ordered by fences: a release fence before the producer's
// relaxed store, an acquire fence after the consumer's relaxed load.
#include <pthread.h>
#include <stdio.h>
#include <stdatomic.h>

static long record[4];
static atomic_int ready;

// Work with no synchronisation in it: a write of the producer's still in
// flight at its hand-off would stay in flight through all of it.
static unsigned long churn(unsigned long seed)
{
    for (long i = 0; i < 30000000; i++)
        seed = seed * 6364136223846793005ul + 1442695040888963407ul;
    return seed;
}

static void *producer(void *arg)
{
    for (int i = 0; i < 4; i++)
        record[i] = i + 1;
    atomic_thread_fence(memory_order_release);
    atomic_store_explicit(&ready, 1, memory_order_relaxed);
    return (void *)churn((unsigned long)arg);
}

static void *consumer(void *arg)
{
    while (!atomic_load_explicit(&ready, memory_order_relaxed)) {
    }
    atomic_thread_fence(memory_order_acquire);
    for (int i = 0; i < 4; i++)
        record[i] *= 10;
    return arg;
}

int main(void)
{

    pthread_t threads[2];
    pthread_create(&threads[0], NULL, consumer, NULL);
    pthread_create(&threads[1], NULL, producer, (void *)1);
    void *results[2];
    for (int t = 0; t < 2; t++)
        pthread_join(threads[t], &results[t]);
    printf("%ld %ld %lu\n", record[0], record[3], (unsigned long)results[1] % 1000);
    return 0;
}
