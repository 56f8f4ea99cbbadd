// verdict: race-free
// A per-thread scratch buffer and call counter in thread-local storage.
#include <pthread.h>
#include <stdio.h>
#include <string.h>

// Four workers each format 2000 numbers into their own buffer and return the summed text lengths
// plus their own call count, which main adds up after joining.
enum { THREADS = 4, CALLS = 2000 };

static _Thread_local char scratch[32];
static _Thread_local int calls;

static size_t render(int value)
{
    calls++;
    snprintf(scratch, sizeof scratch, "value=%d", value);
    return strlen(scratch);
}

static void *worker(void *arg)
{
    long id = (long)arg;
    size_t total = 0;
    for (int c = 0; c < CALLS; c++)
        total += render((int)(id * CALLS + c));
    // Each thread's calls starts at zero, so this adds exactly 2000 per worker, not a running
    // count across threads.
    return (void *)(total + (size_t)calls);
}

int main(void)
{
    pthread_t threads[THREADS];
    for (long t = 0; t < THREADS; t++)
        pthread_create(&threads[t], NULL, worker, (void *)t);
    size_t total = 0;
    for (int t = 0; t < THREADS; t++) {
        void *part;
        pthread_join(threads[t], &part);
        total += (size_t)part;
    }
    printf("%zu\n", total);
    return 0;
}
