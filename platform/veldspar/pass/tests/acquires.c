/* Where the pass records the release epoch: each function's line
 *   acquires: TOKEN...
 * lists, in order, the records its instrumented body has: "entry" for one
 * at its start, NAME for one right after a call to NAME, "atomic" for one
 * right after an atomic instruction or fence. */
#include <pthread.h>
#include <setjmp.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int shared;
char buffer[64];
atomic_int flag;
pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
jmp_buf back;
void *kept;

void opaque(void);
int opaque_value(void);
/* libomp's, declared here so that this file builds without OpenMP. */
int omp_get_thread_num(void);
int omp_get_num_threads(void);
double omp_get_wtime(void);

/* acquires: */
static __attribute__((noinline)) void local_leaf(void)
{
    shared++;
}

/* acquires: */
static __attribute__((noinline)) void local_calling_quiet(void)
{
    memset(buffer, 0, sizeof buffer);
    usleep(1);
    buffer[omp_get_thread_num()] = (char)omp_get_wtime();
    local_leaf();
}

/* acquires: entry */
void called_from_anywhere(void)
{
    shared++;
}

/* acquires: entry pthread_mutex_lock pthread_mutex_unlock opaque malloc omp_get_num_threads */
void calls(void)
{
    pthread_mutex_lock(&lock);
    shared++;
    pthread_mutex_unlock(&lock);
    local_calling_quiet();
    opaque();
    kept = malloc(16);
    shared++;
    shared += omp_get_num_threads();
}

/* acquires: entry atomic atomic */
void atomics(void)
{
    while (!atomic_load_explicit(&flag, memory_order_acquire))
        ;
    shared++;
    atomic_thread_fence(memory_order_acquire);
    shared++;
}

/* acquires: entry _setjmp */
void jumps(void)
{
    if (_setjmp(back) == 0)
        shared++;
    shared++;
}

/* acquires: */
static __attribute__((noinline)) int local_tail_call(void)
{
    shared++;
    __attribute__((musttail)) return opaque_value();
}

/* acquires: entry local_tail_call */
void calls_tail_caller(void)
{
    shared += local_tail_call();
}

int main(void)
{
    atomic_store(&flag, 1);
    called_from_anywhere();
    calls();
    atomics();
    jumps();
    calls_tail_caller();
    return 0;
}
