// What several of these programs share.
#ifndef E2E_PROGRAM_SUPPORT_H
#define E2E_PROGRAM_SUPPORT_H

#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

static long locked_counter;
static pthread_mutex_t counter_lock = PTHREAD_MUTEX_INITIALIZER;

static inline void* count_locked(void* unused) {
    for (int i = 0; i < 1000; ++i) {
        pthread_mutex_lock(&counter_lock);
        locked_counter++;
        pthread_mutex_unlock(&counter_lock);
    }
    return unused;
}

// Two threads counting under a lock: race-free, and the runtime looks up
// the threads it knows as their accesses meet.
static inline long count_in_two_threads(void) {
    pthread_t threads[2];
    for (int i = 0; i < 2; ++i) pthread_create(&threads[i], NULL, count_locked, NULL);
    for (int i = 0; i < 2; ++i) pthread_join(threads[i], NULL);
    return locked_counter;
}

static inline void handle_signal(int signal, void (*handler)(int)) {
    struct sigaction action = {0};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, NULL);
}

// Makes `context` run body() on a malloc'd stack of `size` bytes, returning
// to `caller` at its end.
static inline void make_coroutine(ucontext_t* context, ucontext_t* caller, void (*body)(void), size_t size) {
    getcontext(context);
    context->uc_stack.ss_sp = malloc(size);
    context->uc_stack.ss_size = size;
    context->uc_link = caller;
    makecontext(context, body, 0);
}

// Monotonic time in seconds, for loops that run to a deadline.
static inline double seconds_now(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

// Adds to 256 cells in a loop without calls, which instrumented code runs in
// its plain version while the runtime counts one thread running. A macro:
// its accesses are on the line that uses it.
#define ADD_WITHOUT_CALLS(cells, times) \
    for (long added_ = 0; added_ < (times); added_++) (cells)[(added_ * 7) % 256] += 1

// Whether the runtime counts one thread running (the low 21 bits of its
// count, site.h): instrumented code then runs its loops' plain versions.
extern uint64_t __veldspar_running;
static inline int counted_alone(void) {
    return (__atomic_load_n(&__veldspar_running, __ATOMIC_RELAXED) & ((1u << 21) - 1)) == 1;
}

// The process's resident memory.
static inline long resident_kb(void) {
    long pages = 0, resident = 0;
    FILE* statm = fopen("/proc/self/statm", "r");
    if (statm == NULL || fscanf(statm, "%ld %ld", &pages, &resident) != 2) return -1;
    fclose(statm);
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

#endif
