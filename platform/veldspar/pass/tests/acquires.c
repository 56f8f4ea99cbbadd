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
struct ident;
int __kmpc_global_thread_num(struct ident *where);
int __kmpc_master(struct ident *where, int thread);
void __kmpc_end_master(struct ident *where, int thread);
int __kmpc_masked(struct ident *where, int thread, int filter);
void __kmpc_end_masked(struct ident *where, int thread);
int __kmpc_single(struct ident *where, int thread);
void __kmpc_end_single(struct ident *where, int thread);
void __kmpc_for_static_init_4(struct ident *where, int thread, int schedule, int *last, int *lower, int *upper,
                              int *stride, int increment, int chunk);
void __kmpc_for_static_init_4u(struct ident *where, int thread, int schedule, int *last, unsigned *lower,
                               unsigned *upper, int *stride, int increment, int chunk);
void __kmpc_for_static_init_8(struct ident *where, int thread, int schedule, int *last, long *lower, long *upper,
                              long *stride, long increment, long chunk);
void __kmpc_for_static_init_8u(struct ident *where, int thread, int schedule, int *last, unsigned long *lower,
                               unsigned long *upper, long *stride, long increment, long chunk);
void __kmpc_for_static_fini(struct ident *where, int thread);
void __kmpc_push_num_threads(struct ident *where, int thread, int count);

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

/* acquires: */
static __attribute__((noinline)) void local_calling_quiet_openmp(int thread)
{
    int last, lower = 0, upper = 9, stride;
    unsigned lower_u = 0, upper_u = 9;
    long lower_l = 0, upper_l = 9, stride_l;
    unsigned long lower_ul = 0, upper_ul = 9;
    __kmpc_end_master(0, thread);
    __kmpc_end_masked(0, thread);
    __kmpc_end_single(0, thread);
    __kmpc_for_static_init_4(0, thread, 34, &last, &lower, &upper, &stride, 1, 1);
    __kmpc_for_static_init_4u(0, thread, 34, &last, &lower_u, &upper_u, &stride, 1, 1);
    __kmpc_for_static_init_8(0, thread, 34, &last, &lower_l, &upper_l, &stride_l, 1, 1);
    __kmpc_for_static_init_8u(0, thread, 34, &last, &lower_ul, &upper_ul, &stride_l, 1, 1);
    shared += lower + (int)lower_u + (int)lower_l + (int)lower_ul + last;
    __kmpc_for_static_fini(0, thread);
    __kmpc_push_num_threads(0, thread, 2);
}

/* acquires: entry __kmpc_global_thread_num __kmpc_master __kmpc_masked __kmpc_single */
void openmp_entries_that_may_acquire(void)
{
    int thread = __kmpc_global_thread_num(0);
    shared += __kmpc_master(0, thread);
    shared += __kmpc_masked(0, thread, 0);
    shared += __kmpc_single(0, thread);
    local_calling_quiet_openmp(thread);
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
    openmp_entries_that_may_acquire();
    atomics();
    jumps();
    calls_tail_caller();
    return 0;
}
