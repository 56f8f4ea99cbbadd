// A thread cancelled while its race is being reported: the other thread must
// still be able to report and to be cancelled in turn.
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
        pthread_testcancel();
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
    wait_for_progress(&progress[1], 16);
    pthread_cancel(threads[1]);
    pthread_join(threads[1], NULL);
    printf("both cancelled\n");
    return 0;
}
