// verdict: race-free
// Shared counter protected by a mutex.
#include <pthread.h>
#include <stdio.h>

// Four threads each add 5000 to one counter, and main prints 20000 after joining them.
enum { THREADS = 4, ITEMS = 5000 };

static long processed;
static pthread_mutex_t processed_lock = PTHREAD_MUTEX_INITIALIZER;

static void *process(void *arg)
{
    (void)arg;
    for (int i = 0; i < ITEMS; i++) {
        pthread_mutex_lock(&processed_lock);
        // The increment is a read, an add and a write, so without the lock two threads could lose
        // an update.
        processed++;
        pthread_mutex_unlock(&processed_lock);
    }
    return NULL;
}

int main(void)
{
    pthread_t threads[THREADS];
    for (int t = 0; t < THREADS; t++)
        pthread_create(&threads[t], NULL, process, NULL);
    for (int t = 0; t < THREADS; t++)
        pthread_join(threads[t], NULL);
    printf("processed %ld\n", processed);
    return 0;
}
