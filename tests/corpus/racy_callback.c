// verdict: race  lines: 17 17
// An event callback registered by the application updates its own state;
// the dispatcher invokes it from several worker threads at once.
#include <pthread.h>
#include <stdio.h>

enum { THREADS = 3, EVENTS = 2000 };

typedef void (*event_handler)(int event);

static event_handler handler;
static int last_event;
static long event_sum;

static void on_event(int event)
{
    last_event = event;
    event_sum += event;
}

static void *dispatch(void *arg)
{
    long base = (long)arg;
    for (int e = 0; e < EVENTS; e++)
        handler((int)(base * EVENTS + e));
    return NULL;
}

int main(void)
{
    handler = on_event;
    pthread_t threads[THREADS];
    for (long t = 0; t < THREADS; t++)
        pthread_create(&threads[t], NULL, dispatch, (void *)t);
    for (int t = 0; t < THREADS; t++)
        pthread_join(threads[t], NULL);
    printf("last %d, sum %ld\n", last_event >= 0, event_sum);
    return 0;
}
