/* A stand-in for libveldspar.so whose thread state a test sets, so that the
 * inline checks' own decisions show: it counts the before-calls, those that
 * came for a site the thread had already been seen at, and the after-calls.
 * Each before-call marks the site seen and sets the countdown to the refill
 * the test chose; when told to deliver, it also puts the access in flight
 * until its after-call. It aborts when an after-call closes anything else. */
#include "gate_runtime.h"

#include "site.h"

#include <stdio.h>
#include <stdlib.h>

__thread struct veldspar_thread __veldspar_thread;
uint32_t __veldspar_flights[1 << VELDSPAR_FLIGHT_SLOT_BITS];
uint64_t __veldspar_running;
uint64_t __veldspar_epoch = 1;
__thread uint64_t __veldspar_acquired_epoch;

static struct gate_counts counts;
static uint64_t refill;
static int delivering;

void gate_set(const struct gate_state* state)
{
    __veldspar_thread.countdown = state->countdown;
    __veldspar_thread.site_bit = state->site_bit;
    __veldspar_running = state->alone ? 1 : 2;
    refill = state->refill;
    delivering = state->deliver;
    struct gate_counts none = {0, 0, 0};
    counts = none;
}

struct gate_counts gate_counts(void)
{
    return counts;
}

void gate_set_slots(const void* start, size_t bytes, uint32_t value)
{
    for (size_t offset = 0; offset < bytes; ++offset)
        __veldspar_flights[VELDSPAR_FLIGHT_SLOT((const char*)start + offset)] = value;
}

void __veldspar_before(struct veldspar_site* site, void* addr, const void* base)
{
    (void)addr;
    (void)base;
    ++counts.before;
    if ((site->seen_by & __veldspar_thread.site_bit) != 0)
        ++counts.seen_before;
    site->seen_by |= __veldspar_thread.site_bit;
    __veldspar_thread.countdown = refill;
    if (delivering)
        __veldspar_thread.flight_site = site;
}

void __veldspar_after(struct veldspar_site* site, void* addr)
{
    (void)addr;
    if (__veldspar_thread.flight_site != site) {
        fprintf(stderr, "VIOLATION after-call for a site not in flight at %s:%d\n", site->file, (int)site->line);
        abort();
    }
    __veldspar_thread.flight_site = NULL;
    ++counts.after;
}

void __veldspar_release(void) {}

void __veldspar_register_globals(const struct veldspar_global* table, size_t count)
{
    (void)table;
    (void)count;
}

void __veldspar_unregister_globals(const struct veldspar_global* table)
{
    (void)table;
}

void __veldspar_stack_object(void* start, uint64_t size, struct veldspar_heap_site* local)
{
    (void)start;
    (void)size;
    (void)local;
}

void __veldspar_stack_object_end(void* start, struct veldspar_heap_site* local)
{
    (void)start;
    (void)local;
}
