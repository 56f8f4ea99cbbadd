/* Where release checks must be and must not be (see check_sites.sh). The
 * functions of one case are static, noinline and not address-taken unless the
 * case says otherwise, so that only the point under test may release. */
#define _GNU_SOURCE
#include <math.h>
#include <pthread.h>
#include <setjmp.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define KEEP __attribute__((noinline))
#define QUIET __attribute__((disable_sanitizer_instrumentation))

long plain;
atomic_long flag;
pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
char text[16] = "release";
double root = 2.0;
jmp_buf context;
volatile long tally[2];
volatile int rounds = 2; /* keeps the loops below loops at -O2 */

/* Atomics of every ordering and kind, fences and inline assembly. */
KEEP static long load_relaxed(void) { return atomic_load_explicit(&flag, memory_order_relaxed); } // release
KEEP static long load_acquire(void) { return atomic_load_explicit(&flag, memory_order_acquire); } // release
KEEP static long load_seq_cst(void) { return atomic_load(&flag); } // release
KEEP static void store_relaxed(void) { atomic_store_explicit(&flag, 1, memory_order_relaxed); } // release
KEEP static void store_release(void) { atomic_store_explicit(&flag, 2, memory_order_release); } // release
KEEP static void store_seq_cst(void) { atomic_store(&flag, 3); } // release
KEEP static void add_relaxed(void) { atomic_fetch_add_explicit(&flag, 1, memory_order_relaxed); } // release
KEEP static void add_acq_rel(void) { atomic_fetch_add_explicit(&flag, 1, memory_order_acq_rel); } // release
KEEP static void exchange_weak(void) { long old = 0; atomic_compare_exchange_weak_explicit(&flag, &old, 1, memory_order_relaxed, memory_order_relaxed); } // release
KEEP static void fence_acquire(void) { atomic_thread_fence(memory_order_acquire); } // release
KEEP static void fence_signal(void) { atomic_signal_fence(memory_order_seq_cst); } // release
KEEP static void barrier_asm(void) { __asm__ volatile("" ::: "memory"); } // release
KEEP static void plain_store(void) { plain = 5; } // norelease

/* Calls. */
void (*volatile indirect)(void);
QUIET KEEP static void quiet(void) { plain = 6; }
__attribute__((weak)) KEEP void replaceable(void) { plain = 7; }
KEEP static void calls_declaration(void) { pthread_mutex_unlock(&lock); } // release
KEEP static void calls_free(void* block) { free(block); } // release
KEEP static void calls_indirect(void) { indirect(); } // release
KEEP static void calls_uninstrumented(void) { quiet(); } // release
KEEP static void calls_replaceable(void) { replaceable(); } // release
/* Run before libc is ready too, so left uninstrumented. */
KEEP static void early_start(void) { plain = 13; }
__attribute__((section(".preinit_array"), used)) static void (*const preinit)(void) = early_start;
KEEP static void calls_early(void) { early_start(); } // release
KEEP static void calls_instrumented(void) { plain_store(); } // norelease
KEEP static void calls_lock(void) { pthread_mutex_lock(&lock); } // norelease
KEEP static long calls_library(void) { return memcmp(text, "rel", 3) + strlen(text) + (long)sqrt(root) + (long)sin(root) + (long)exp(root); } // norelease
KEEP static void calls_memcpy(size_t length) { memcpy(text + 8, text, length); } // norelease
KEEP static void calls_longjmp(void) { longjmp(context, 1); } // release

/* Returns. */
KEEP void external_return(void) { plain = 8; } // release
KEEP long musttail_return(void);
KEEP static void taken_return(void) { plain = 9; } // release
KEEP static void internal_return(void) { plain = 10; } // norelease
KEEP static void called_quietly(void) { plain = 12; } // release
KEEP void external_called_here(void) { plain = 14; } // norelease
/* Plain code reaches the external functions themselves; instrumented code
 * calls our own copies of them. */
QUIET KEEP static void quiet_caller(void) { called_quietly(); external_return(); musttail_return(); }
KEEP static void* thread_start(void* argument) { plain = 11; return argument; } // release
KEEP long musttail_return(void) { __attribute__((musttail)) return load_relaxed(); } // release

/* In loops the checks are inlined, elsewhere they go out of line, and so do
 * those of a function with more in loops than the pass inlines: either way
 * they tell the runtime where they are. */
KEEP static void loop_release(int n) { for (int i = 0; i < n; ++i) atomic_fetch_add_explicit(&flag, 1, memory_order_relaxed); } // release
KEEP static void loop_access(int n) { for (int i = 0; i < n; ++i) tally[0] += i; } // site: R|tally|volatile long[2]|0|8; W|tally|volatile long[2]|0|8
#define TEN(statement) statement statement statement statement statement statement statement statement statement statement
KEEP static void many_checks(int n) { for (int i = 0; i < n; ++i) { TEN(TEN(atomic_store_explicit(&flag, 1, memory_order_relaxed);)) } } // release
KEEP static void many_accesses(int n) { for (int i = 0; i < n; ++i) { TEN(TEN(tally[1] += 1;)) } } // site: R|tally|volatile long[2]|8|8; W|tally|volatile long[2]|8|8

int main(void)
{
    load_relaxed();
    load_acquire();
    load_seq_cst();
    store_relaxed();
    store_release();
    store_seq_cst();
    add_relaxed();
    add_acq_rel();
    exchange_weak();
    fence_acquire();
    fence_signal();
    barrier_asm();
    plain_store();
    indirect = taken_return;
    calls_indirect();
    calls_declaration();
    calls_free(malloc(8));
    calls_uninstrumented();
    calls_replaceable();
    calls_early();
    calls_instrumented();
    calls_lock();
    pthread_mutex_unlock(&lock);
    calls_library();
    calls_memcpy(4);
    if (setjmp(context) == 0)
        calls_longjmp();
    external_called_here();
    internal_return();
    quiet_caller();
    pthread_t thread;
    pthread_create(&thread, NULL, thread_start, NULL);
    pthread_join(thread, NULL);
    loop_release(rounds);
    loop_access(rounds);
    many_checks(rounds);
    many_accesses(rounds);
    printf("%ld %ld %ld %s\n", plain, atomic_load(&flag), tally[1], text);
    return 0;
}
