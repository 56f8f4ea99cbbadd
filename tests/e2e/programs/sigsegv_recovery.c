// A thread that recovers from SIGSEGV with siglongjmp, then races: its race
// must still be reported. Both count through a burst, so that they overlap
// however the two are scheduled.
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mman.h>

#include "deadline.h"
#include "support.h"

long counter;
static sigjmp_buf recovery;

static void on_fault(int signal) { siglongjmp(recovery, signal); }

static __attribute__((noinline)) void count(void) {
    for (int i = 0; i < 100000; ++i) {
        counter++;  // race-line: read write
        __asm__ volatile("" ::: "memory");  // one load and store per increment
    }
}

static void* recovering(void* page) {
    if (sigsetjmp(recovery, 1) == 0) *(volatile long*)page = 1;
    while (before_deadline()) count();
    return NULL;
}

static void* racing(void* unused) {
    while (before_deadline()) count();
    return unused;
}

int main(void) {
    handle_signal(SIGSEGV, on_fault);
    void* page = mmap(NULL, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    pthread_t threads[2];
    start_burst(200);
    pthread_create(&threads[0], NULL, recovering, page);
    pthread_create(&threads[1], NULL, racing, NULL);
    for (int i = 0; i < 2; ++i) pthread_join(threads[i], NULL);
    printf("%ld\n", counter);
    return 0;
}
