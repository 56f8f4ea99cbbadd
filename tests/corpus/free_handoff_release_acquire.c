// verdict: race-free
// The producer fills the record and publishes a flag with a release store;
// the consumer's acquire load of the flag orders its writes after.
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
    atomic_store_explicit(&ready, 1, memory_order_release);
}

static void acquire_record(void)
{
    while (!atomic_load_explicit(&ready, memory_order_acquire)) {
    }
}
