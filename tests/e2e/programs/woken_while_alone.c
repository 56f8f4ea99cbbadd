/* woken_while_alone: a worker waits for a lock while the main thread, the
 * only one running, holds it; the main thread unlocks and at once runs a long
 * loop without calls, a loop that runs its plain clone whenever the runtime
 * counts one running thread. The woken worker runs the same loop. Verdict:
 * racy: the unlock counts the woken worker before it can run, so the main
 * thread's loop is checked, and the two loops' writes meet. Had the main
 * thread entered its loop plain, nothing of it could be met all the way.
 * A "race-line" comment marks each racing access and says what it does there. */
#include <pthread.h>
#include <sched.h>
#include <stdint.h>
#include <stdio.h>

enum { kCells = 256, kRounds = 60 * 1000 * 1000 };

/* The runtime's count of running threads, in its low 21 bits (site.h). */
extern uint64_t __veldspar_running;

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
long cells[kCells];

static __attribute__((noinline)) void fill(long from)
{
    for (long i = 0; i < kRounds; i++)
        cells[(i * 7) % kCells] += from; // race-line: read write
}

static void* worker(void* unused)
{
    pthread_mutex_lock(&lock);
    pthread_mutex_unlock(&lock);
    fill(2);
    return unused;
}

static int counted_alone(void)
{
    return (__atomic_load_n(&__veldspar_running, __ATOMIC_RELAXED) & ((1u << 21) - 1)) == 1;
}

int main(void)
{
    pthread_mutex_lock(&lock);
    pthread_t thread;
    pthread_create(&thread, NULL, worker, NULL);
    /* Until the worker waits for the lock, and so no longer counts. */
    for (long spins = 0; !counted_alone() && spins < 100 * 1000 * 1000; spins++)
        sched_yield();
    int alone = counted_alone();
    pthread_mutex_unlock(&lock);
    fill(1);
    pthread_join(thread, NULL);
    printf("counted alone while the worker waited: %s\n", alone ? "yes" : "no");
    return alone ? 0 : 1;
}
