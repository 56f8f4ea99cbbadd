// verdict: race-free
// The producer fills the record, raises a flag under a mutex and works on;
// the consumer sees the flag under the mutex and rewrites the record. The
// unlock alone orders the two.
#include <pthread.h>
#include <stdio.h>
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static int ready;

#include "handoff.h"

static void set_up(void)
{
}

static void release_record(void)
{
    pthread_mutex_lock(&lock);
    ready = 1;
    pthread_mutex_unlock(&lock);
}

static void acquire_record(void)
{
    for (int seen = 0; !seen;) {
        pthread_mutex_lock(&lock);
        seen = ready;
        pthread_mutex_unlock(&lock);
    }
}
