// verdict: race-free
// The producer fills the record and raises a flag under the write lock; the
// consumer reads the flag under the read lock, then rewrites the record.
#include <pthread.h>
#include <stdio.h>
static pthread_rwlock_t lock = PTHREAD_RWLOCK_INITIALIZER;
static int ready;

#include "handoff.h"

static void set_up(void)
{
}

static void release_record(void)
{
    pthread_rwlock_wrlock(&lock);
    ready = 1;
    pthread_rwlock_unlock(&lock);
}

static void acquire_record(void)
{
    for (int seen = 0; !seen;) {
        pthread_rwlock_rdlock(&lock);
        seen = ready;
        pthread_rwlock_unlock(&lock);
    }
}
