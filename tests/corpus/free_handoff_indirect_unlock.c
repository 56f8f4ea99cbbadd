// verdict: race-free
// The hand-off's lock is taken and released through pointers to the C
// library's functions, found at run time: calls the compiler cannot see into.
#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static int ready;
static int (*lock_mutex)(pthread_mutex_t *);
static int (*unlock_mutex)(pthread_mutex_t *);

#include "handoff.h"

static void set_up(void)
{
    lock_mutex = (int (*)(pthread_mutex_t *))dlsym(RTLD_DEFAULT, "pthread_mutex_lock");
    unlock_mutex = (int (*)(pthread_mutex_t *))dlsym(RTLD_DEFAULT, "pthread_mutex_unlock");
    if (lock_mutex == NULL || unlock_mutex == NULL) {
        fprintf(stderr, "no pthread_mutex_lock or pthread_mutex_unlock: %s\n", dlerror());
        exit(1);
    }
}

static void release_record(void)
{
    lock_mutex(&lock);
    ready = 1;
    unlock_mutex(&lock);
}

static void acquire_record(void)
{
    for (int seen = 0; !seen;) {
        lock_mutex(&lock);
        seen = ready;
        unlock_mutex(&lock);
    }
}
