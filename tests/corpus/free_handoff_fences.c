// verdict: race-free
// Relaxed atomics ordered by fences: a release fence before the producer's
// relaxed store, an acquire fence after the consumer's relaxed load.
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
    atomic_thread_fence(memory_order_release);
    atomic_store_explicit(&ready, 1, memory_order_relaxed);
}

static void acquire_record(void)
{
    while (!atomic_load_explicit(&ready, memory_order_relaxed)) {
    }
    atomic_thread_fence(memory_order_acquire);
}
