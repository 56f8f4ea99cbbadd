// A signal that arrives while a thread's write is held, whose handler jumps
// out with siglongjmp: main's write after pthread_join races with nothing.
#include <pthread.h>
#include <sched.h>
#include <setjmp.h>
#include <signal.h>
#include <stdio.h>

#include "support.h"

long shared;
int writing;
static sigjmp_buf escape;

static void on_signal(int signal) { siglongjmp(escape, signal); }

static void* writer(void* unused) {
    if (sigsetjmp(escape, 1) == 0) {
        __atomic_store_n(&writing, 1, __ATOMIC_RELEASE);
        shared = 1;
        for (;;) sched_yield();
    }
    return unused;
}

int main(void) {
    handle_signal(SIGUSR1, on_signal);
    pthread_t thread;
    pthread_create(&thread, NULL, writer, NULL);
    while (!__atomic_load_n(&writing, __ATOMIC_ACQUIRE)) sched_yield();
    pthread_kill(thread, SIGUSR1);
    pthread_join(thread, NULL);
    shared = 2;
    printf("escaped\n");
    return 0;
}
