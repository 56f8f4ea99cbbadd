// verdict: race-free
// The hand-off's lock is taken and released through pointers to the C
// library's functions, found at run time: calls the compiler cannot see into.
#include <pthread.h>
#include <stdio.h>
#include <dlfcn.h>

static long record[4];
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static int ready;
static int (*lock_mutex)(pthread_mutex_t *);
static int (*unlock_mutex)(pthread_mutex_t *);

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
    lock_mutex(&lock);
    ready = 1;
    unlock_mutex(&lock);
    return (void *)churn((unsigned long)arg);
}

static void *consumer(void *arg)
{
    for (int seen = 0; !seen;) {
        lock_mutex(&lock);
        seen = ready;
        unlock_mutex(&lock);
    }
    for (int i = 0; i < 4; i++)
        record[i] *= 10;
    return arg;
}

int main(void)
{
    lock_mutex = (int (*)(pthread_mutex_t *))dlsym(RTLD_DEFAULT, "pthread_mutex_lock");
    unlock_mutex = (int (*)(pthread_mutex_t *))dlsym(RTLD_DEFAULT, "pthread_mutex_unlock");
    if (lock_mutex == NULL || unlock_mutex == NULL)
        return 1;
    pthread_t threads[2];
    pthread_create(&threads[0], NULL, consumer, NULL);
    pthread_create(&threads[1], NULL, producer, (void *)1);
    void *results[2];
    for (int t = 0; t < 2; t++)
        pthread_join(threads[t], &results[t]);
    printf("%ld %ld %lu\n", record[0], record[3], (unsigned long)results[1] % 1000);
    return 0;
}
