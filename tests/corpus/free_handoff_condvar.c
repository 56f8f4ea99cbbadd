// verdict: race-free
// The producer fills the record and signals a condition variable; the
// consumer waits for it and rewrites the record.
#include <pthread.h>
#include <stdio.h>


static long record[4];
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t filled = PTHREAD_COND_INITIALIZER;
static int ready;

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
    pthread_mutex_lock(&lock);
    ready = 1;
    pthread_cond_signal(&filled);
    pthread_mutex_unlock(&lock);
    return (void *)churn((unsigned long)arg);
}

static void *consumer(void *arg)
{
    pthread_mutex_lock(&lock);
    while (!ready)
        pthread_cond_wait(&filled, &lock);
    pthread_mutex_unlock(&lock);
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
