// verdict: race-free
// The producer fills the record and raises a flag under the write lock; the
// consumer reads the flag under the read lock, then rewrites the record.
#include <pthread.h>
#include <stdio.h>


static long record[4];
static pthread_rwlock_t lock = PTHREAD_RWLOCK_INITIALIZER;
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
    pthread_rwlock_wrlock(&lock);
    ready = 1;
    pthread_rwlock_unlock(&lock);
    return (void *)churn((unsigned long)arg);
}

static void *consumer(void *arg)
{
    for (int seen = 0; !seen;) {
        pthread_rwlock_rdlock(&lock);
        seen = ready;
        pthread_rwlock_unlock(&lock);
    }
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
