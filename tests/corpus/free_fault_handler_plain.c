// verdict: race-free
// The producer fills the record and then stores to a page kept read-only, as
// a collector's write barrier does; the SIGSEGV handler, in a library built
// without the wrappers (plain/free_fault_handler_plain.c), makes the page
// writable and posts the semaphore the consumer waits on.
#include <semaphore.h>
#include <sys/mman.h>

#include "handoff.h"

void watch_page(long *page, sem_t *written);

static sem_t filled;
static long *page;

static void set_up(void)
{
    sem_init(&filled, 0, 0);
    page = mmap(NULL, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    watch_page(page, &filled);
}

static void release_record(void)
{
    page[0] = 1;
}

static void acquire_record(void)
{
    sem_wait(&filled);
}
