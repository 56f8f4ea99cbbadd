// verdict: race-free
// Each thread accumulates into its own element of a shared array.
#include <pthread.h>
#include <stdio.h>

// Main fills the values before starting four threads, each sums every fourth value, and main adds
// the partial sums.
enum { THREADS = 4, VALUES = 4000 };

static long partial[THREADS];
static int values[VALUES];

static void *sum_share(void *arg)
{
    long t = (long)arg;
    // Thread 1 takes indices 1, 5, 9 and so on, so no two threads share an index.
    for (int i = (int)t; i < VALUES; i += THREADS)
        partial[t] += values[i];
    return NULL;
}

int main(void)
{
    for (int i = 0; i < VALUES; i++)
        values[i] = i % 17;
    pthread_t threads[THREADS];
    for (long t = 0; t < THREADS; t++)
        pthread_create(&threads[t], NULL, sum_share, (void *)t);
    long total = 0;
    for (int t = 0; t < THREADS; t++) {
        pthread_join(threads[t], NULL);
        // The join makes the thread's final sum visible here.
        total += partial[t];
    }
    printf("total %ld\n", total);
    return 0;
}
