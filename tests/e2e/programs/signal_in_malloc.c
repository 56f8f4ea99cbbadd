// Signals that interrupt a thread inside malloc, with a handler whose
// accesses are instrumented: the handler must not reach malloc again, so none
// of its accesses is delivered. A handler that interrupted the program's own
// code (the loop around the calls) may deliver, and makes no access of its
// own there but the look at where it landed.
#define _GNU_SOURCE
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <ucontext.h>

// The program's own code, from the linker.
extern char __executable_start[], etext[];

volatile sig_atomic_t last_signal;
int handled;
int outside;
int stop;

// Ten instrumented writes in each of 500 handlers that interrupted code
// outside the program's own, 5,000 over the run: more than all other
// accesses.
static void on_signal(int signal, siginfo_t* info, void* context) {
    (void)info;
    uintptr_t at = (uintptr_t)((ucontext_t*)context)->uc_mcontext.gregs[REG_RIP];
    if (at < (uintptr_t)__executable_start || at >= (uintptr_t)etext) {
        for (int i = 0; i < 10; ++i) last_signal = signal;
        __atomic_fetch_add(&outside, 1, __ATOMIC_RELAXED);
    }
    __atomic_fetch_add(&handled, 1, __ATOMIC_RELEASE);
}

static void* allocate(void* unused) {
    for (size_t size = 1; !__atomic_load_n(&stop, __ATOMIC_ACQUIRE); size = size % 4096 + 7) {
        void* block = malloc(size);
        // Kept, or the pair would be optimised away.
        __asm__ volatile("" : "+r"(block));
        free(block);
    }
    return unused;
}

int main(void) {
    struct sigaction action = {0};
    action.sa_sigaction = on_signal;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR1, &action, NULL);
    pthread_t thread;
    pthread_create(&thread, NULL, allocate, NULL);
    for (int i = 1; __atomic_load_n(&outside, __ATOMIC_RELAXED) < 500; ++i) {
        pthread_kill(thread, SIGUSR1);
        while (__atomic_load_n(&handled, __ATOMIC_ACQUIRE) < i) sched_yield();
    }
    __atomic_store_n(&stop, 1, __ATOMIC_RELEASE);
    pthread_join(thread, NULL);
    printf("%d signals outside the program's code\n", outside);
    return 0;
}
