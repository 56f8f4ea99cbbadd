/* What gate_runtime.c lets a test set and read; built without the pass. */
#ifndef GATE_RUNTIME_H
#define GATE_RUNTIME_H

#include <stddef.h>
#include <stdint.h>

struct gate_state {
    uint64_t countdown; /* the thread's, as the next access sees it */
    uint64_t refill;    /* the countdown each before-call leaves */
    uint64_t site_bit;
    int deliver;        /* whether a before-call puts its access in flight */
    int alone;          /* whether the runtime counts this thread as the only one running */
};

struct gate_counts {
    long before;      /* before-calls */
    long seen_before; /* of those, for a site already seen by the thread */
    long after;       /* after-calls */
};

/* Also clears the counts. */
void gate_set(const struct gate_state* state);
struct gate_counts gate_counts(void);
/* Sets the flight slot of every byte in [start, start + bytes). */
void gate_set_slots(const void* start, size_t bytes, uint32_t value);

#endif
