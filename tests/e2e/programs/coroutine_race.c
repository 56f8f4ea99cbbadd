// A coroutine on a ucontext stack races with a thread: its side of the report
// must have a backtrace. Both count through a burst, so that they overlap
// however the two are scheduled.
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <ucontext.h>

#include "deadline.h"
#include "support.h"

long counter;
static ucontext_t caller, coroutine_context;

static void coroutine(void) {
    while (before_deadline()) {
        for (int i = 0; i < 100000; ++i) {
            counter++;  // race-line: read write
            __asm__ volatile("" ::: "memory");  // one load and store per increment
        }
    }
}

static void* racing(void* unused) {
    while (before_deadline()) {
        for (int i = 0; i < 100000; ++i) {
            counter++;  // race-line: read write
            __asm__ volatile("" ::: "memory");  // one load and store per increment
        }
    }
    return unused;
}

int main(void) {
    make_coroutine(&coroutine_context, &caller, coroutine, 256 * 1024);
    pthread_t thread;
    start_burst(200);
    pthread_create(&thread, NULL, racing, NULL);
    swapcontext(&caller, &coroutine_context);
    pthread_join(thread, NULL);
    printf("%ld\n", counter);
    return 0;
}
