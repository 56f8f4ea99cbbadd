// A thread cancelled while its race is being reported: the threads left must
// still be able to report, and the other racer to be cancelled in turn.
#include <pthread.h>
#include <sched.h>
#include <stdio.h>

long racy;
int progress[2];

static void* racer(void* slot) {
    int* mine = slot;
    for (long i = 1;; ++i) {
        racy++;
        if (i % 64 == 0) __atomic_fetch_add(mine, 1, __ATOMIC_RELEASE);
        // Rare, so that a cancel mostly lands in the report's output.
        if (i % 4096 == 0) pthread_testcancel();
    }
    return NULL;
}

static void wait_for_progress(int* slot, int steps) {
    int until = __atomic_load_n(slot, __ATOMIC_ACQUIRE) + steps;
    while (__atomic_load_n(slot, __ATOMIC_ACQUIRE) < until) sched_yield();
}

int main(void) {
    pthread_t threads[2];
    for (int i = 0; i < 2; ++i) pthread_create(&threads[i], NULL, racer, &progress[i]);
    for (int i = 0; i < 2; ++i) wait_for_progress(&progress[i], 16);
    pthread_cancel(threads[0]);
    pthread_join(threads[0], NULL);
    // main now races with the second thread, so both report again.
    for (int until = __atomic_load_n(&progress[1], __ATOMIC_ACQUIRE) + 16;
         __atomic_load_n(&progress[1], __ATOMIC_ACQUIRE) < until;)
        racy++;
    pthread_cancel(threads[1]);
    pthread_join(threads[1], NULL);
    printf("both cancelled\n");
    return 0;
}
