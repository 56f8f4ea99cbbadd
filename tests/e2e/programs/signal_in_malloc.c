// Signals that interrupt a thread inside malloc, with a handler whose
// accesses are instrumented: the handler must not reach malloc again, so none
// of its accesses is delivered.
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>

#include "support.h"

volatile sig_atomic_t last_signal;
int handled;
int stop;

// Ten instrumented writes, 5,000 over the run: more than all other accesses.
static void on_signal(int signal) {
    for (int i = 0; i < 10; ++i) last_signal = signal;
    __atomic_fetch_add(&handled, 1, __ATOMIC_RELEASE);
}

static void* allocate(void* unused) {
    for (size_t size = 1; !__atomic_load_n(&stop, __ATOMIC_ACQUIRE); size = size % 4096 + 7)
        free(malloc(size));
    return unused;
}

int main(void) {
    handle_signal(SIGUSR1, on_signal);
    pthread_t thread;
    pthread_create(&thread, NULL, allocate, NULL);
    for (int i = 1; i <= 500; ++i) {
        pthread_kill(thread, SIGUSR1);
        while (__atomic_load_n(&handled, __ATOMIC_ACQUIRE) < i) sched_yield();
    }
    __atomic_store_n(&stop, 1, __ATOMIC_RELEASE);
    pthread_join(thread, NULL);
    printf("%d signals handled\n", handled);
    return 0;
}
