// verdict: race-free
// The producer fills the record and posts a semaphore; the consumer waits on
// it and rewrites the record.
#include <pthread.h>
#include <semaphore.h>
#include <stdio.h>

static sem_t filled;

#include "handoff.h"

static void set_up(void)
{
    sem_init(&filled, 0, 0);
}

static void release_record(void)
{
    sem_post(&filled);
}

static void acquire_record(void)
{
    sem_wait(&filled);
}
