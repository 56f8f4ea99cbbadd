// verdict: race-free
// A barrier built by hand from an OpenMP lock and two counters: each thread
// updates its own cells, waits for the others, reads every cell and waits
// again, phase after phase.
#include <omp.h>
#include <sched.h>
#include <stdio.h>

enum { PHASES = 200, SLOTS = 64 };

static omp_lock_t lock;
static int arrived;
static int generation;
static long cells[SLOTS];

static void barrier(int threads)
{
    omp_set_lock(&lock);
    int mine = generation;
    if (++arrived == threads) {
        arrived = 0;
        generation++;
    }
    omp_unset_lock(&lock);
    for (;;) {
        omp_set_lock(&lock);
        int now = generation;
        omp_unset_lock(&lock);
        if (now != mine)
            break;
        // With more threads than cores a waiter that keeps the core starves
        // the thread it waits for.
        sched_yield();
    }
}

int main(void)
{
    omp_init_lock(&lock);
    long total = 0;
#pragma omp parallel reduction(+ : total)
    {
        int id = omp_get_thread_num();
        int threads = omp_get_num_threads();
        for (int phase = 0; phase < PHASES; phase++) {
            for (int s = id; s < SLOTS; s += threads)
                cells[s] += phase + s;
            barrier(threads);
            for (int s = 0; s < SLOTS; s++)
                total += cells[s];
            barrier(threads);
        }
    }
    omp_destroy_lock(&lock);
    printf("%ld\n", total);
    return 0;
}
