// verdict: race-free
// The producer fills the record and counts a sequentially consistent
// fetch-and-add; the consumer's exchange of the count orders it after.
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>

static atomic_int ready;

#include "handoff.h"

static void set_up(void)
{
}

static void release_record(void)
{
    atomic_fetch_add(&ready, 1);
}

static void acquire_record(void)
{
    while (atomic_exchange(&ready, 0) == 0) {
    }
}
