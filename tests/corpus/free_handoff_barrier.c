// verdict: race-free
// Producer and consumer meet at a barrier between the producer's writes and
// the consumer's.
#include <pthread.h>
#include <stdio.h>
static pthread_barrier_t meeting;

#include "handoff.h"

static void set_up(void)
{
    pthread_barrier_init(&meeting, NULL, 2);
}

static void release_record(void)
{
    pthread_barrier_wait(&meeting);
}

static void acquire_record(void)
{
    pthread_barrier_wait(&meeting);
}
