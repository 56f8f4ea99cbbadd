// verdict: race-free
// The producer's task sets the record's first entry in a guard's destructor
// while an exception unwinds out of a static function; the task has no
// handler, and the catch, in a library built without the wrappers
// (plain/free_unwind_plain_catch.cpp), posts the semaphore the consumer
// waits on.
#include <semaphore.h>

#include "handoff.h"

void run_guarded(void (*task)(), sem_t *done);

static sem_t filled;

namespace {
struct Guard {
    ~Guard() { record[0] = -1; }
};
}  // namespace

__attribute__((noinline)) static void fill_and_fail()
{
    Guard guard;
    throw 1;
}

void task()
{
    fill_and_fail();
}

static void set_up(void)
{
    sem_init(&filled, 0, 0);
}

static void release_record(void)
{
    run_guarded(task, &filled);
}

static void acquire_record(void)
{
    sem_wait(&filled);
}
