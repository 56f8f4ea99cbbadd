// A thread cancelled while it writes: main's write after pthread_join is
// ordered after every write of the thread, wherever cancellation took it.
// The thread's first write is held, so the cancel arrives during that hold.
#include <pthread.h>
#include <sched.h>
#include <stdio.h>

long shared;
int started;

static void* writer(void* unused) {
    __atomic_store_n(&started, 1, __ATOMIC_RELEASE);
    for (long i = 1;; ++i) {
        shared = i;
        pthread_testcancel();
    }
    return unused;
}

int main(void) {
    pthread_t thread;
    pthread_create(&thread, NULL, writer, NULL);
    while (!__atomic_load_n(&started, __ATOMIC_ACQUIRE)) sched_yield();
    pthread_cancel(thread);
    pthread_join(thread, NULL);
    shared = 0;
    printf("cancelled\n");
    return 0;
}
