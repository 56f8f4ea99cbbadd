// A thread whose only cancellation point comes after all its writes, cancelled
// while it writes and its chosen writes are held: the cancel acts at that point
// natively, so under the runtime too, never inside a hold's sleep.
#include <pthread.h>
#include <stdio.h>
#include <time.h>

enum { kWrites = 200000 };

volatile long shared;
int finished;
pthread_barrier_t begun;

static void* writer(void* unused) {
    pthread_barrier_wait(&begun);
    for (long i = 1; i <= kWrites; ++i) shared = i;
    __atomic_store_n(&finished, 1, __ATOMIC_RELEASE);
    for (;;) pthread_testcancel();
    return unused;
}

int main(void) {
    pthread_t thread;
    pthread_barrier_init(&begun, NULL, 2);
    pthread_create(&thread, NULL, writer, NULL);
    pthread_barrier_wait(&begun);
    pthread_cancel(thread);
    // Running, so that the writer's holds are taken.
    struct timespec start, now;
    clock_gettime(CLOCK_MONOTONIC, &start);
    do clock_gettime(CLOCK_MONOTONIC, &now);
    while (!__atomic_load_n(&finished, __ATOMIC_ACQUIRE) && now.tv_sec - start.tv_sec < 5);
    pthread_join(thread, NULL);
    if (!__atomic_load_n(&finished, __ATOMIC_ACQUIRE)) {
        printf("cancelled before its cancellation point\n");
        return 1;
    }
    shared = 0;
    printf("cancelled at its cancellation point\n");
    return 0;
}
