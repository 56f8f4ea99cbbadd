// verdict: race-free
// The producer hands the record off through publish(), an inline function
// of a header that posts a semaphore. plain/free_inline_plain_copy.cpp, built
// with plain clang and linked first, calls publish() too, and the linker
// keeps its copy: the producer's call runs code we did not build.
#include "handoff.h"
#include "publish.h"

void announce_start(sem_t *started);

static sem_t filled;

static void set_up(void)
{
    sem_t started;
    sem_init(&started, 0, 0);
    announce_start(&started);
    sem_wait(&started);
    sem_init(&filled, 0, 0);
}

static void release_record(void)
{
    publish(&filled);
}

static void acquire_record(void)
{
    sem_wait(&filled);
}
