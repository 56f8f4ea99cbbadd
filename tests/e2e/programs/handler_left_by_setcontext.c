// main leaves a signal handler (one that interrupted libc, so it delivers
// nothing) by setcontext, then races with a thread on a counter: the race
// must still be found, so leaving the handler must have ended it for the
// runtime too.
#define _GNU_SOURCE
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <ucontext.h>

#include "support.h"

long counter;
static ucontext_t resume_point;
static volatile sig_atomic_t left_handler;

static void leave_by_setcontext(int signal) {
    (void)signal;
    left_handler = 1;
    setcontext(&resume_point);
}

static void* worker(void* deadline) {
    while (seconds_now() < *(double*)deadline) counter++;  // race-line: read write
    return NULL;
}

int main(void) {
    handle_signal(SIGUSR1, leave_by_setcontext);
    getcontext(&resume_point);
    if (!left_handler) {
        raise(SIGUSR1);
        return 1;
    }
    pthread_t thread;
    double deadline = seconds_now() + 0.3;
    pthread_create(&thread, NULL, worker, &deadline);
    worker(&deadline);
    pthread_join(thread, NULL);
    return 0;
}
