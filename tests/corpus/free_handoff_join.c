// verdict: race-free
// The worker writes its result as its last act; the parent rewrites it after
// joining the worker. Each thread's first access of each site is sampled, so
// the worker's writes are the ones kept in flight.
#include <pthread.h>
#include <stdio.h>

static long result[4];

static void *worker(void *arg)
{
    for (int i = 0; i < 4; i++)
        result[i] = i + 1;
    return arg;
}

int main(void)
{
    pthread_t thread;
    pthread_create(&thread, NULL, worker, NULL);
    pthread_join(thread, NULL);
    for (int i = 0; i < 4; i++)
        result[i] *= 10;
    printf("%ld %ld\n", result[0], result[3]);
    return 0;
}
