// verdict: race  lines: 15 27
// The main thread stops the workers through a volatile int, which orders nothing.
#include <pthread.h>
#include <stdio.h>
#include <time.h>

enum { THREADS = 3 };

static volatile int stop_requested;
static long rounds[THREADS];

static void *spin(void *arg)
{
    long *my_rounds = arg;
    while (!stop_requested)
        ++*my_rounds;
    return NULL;
}

int main(void)
{
    pthread_t threads[THREADS];
    for (int t = 0; t < THREADS; t++)
        pthread_create(&threads[t], NULL, spin, &rounds[t]);
    struct timespec pause = {0, 2 * 1000 * 1000};
    nanosleep(&pause, NULL);
    stop_requested = 1;
    long total = 0;
    for (int t = 0; t < THREADS; t++) {
        pthread_join(threads[t], NULL);
        total += rounds[t];
    }
    printf("rounds: %ld\n", total > 0);
    return 0;
}
