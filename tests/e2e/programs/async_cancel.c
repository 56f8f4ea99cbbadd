// Threads cancelled asynchronously while they write their own variables:
// wherever the cancel lands, main's writes after pthread_join finish. The two
// variables share a slot of the runtime's flight table, so each thread's
// writes meet the other's held ones and the runtime looks them up.
#include <pthread.h>
#include <sched.h>
#include <stdint.h>
#include <stdio.h>

long cells[1 << 14];
int running;

static unsigned flight_slot(const void* address) {
    return (unsigned)(((uint64_t)(uintptr_t)address * 0x9e3779b97f4a7c15ull) >> 52);
}

static void* writer(void* cell) {
    long* mine = cell;
    pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, NULL);
    for (long i = 1;; ++i) {
        *mine = i;
        if (i % 1024 == 0) __atomic_fetch_add(&running, 1, __ATOMIC_RELEASE);
    }
    return NULL;
}

int main(void) {
    int first = 0, second = 1;
    while (flight_slot(&cells[first]) != flight_slot(&cells[second])) ++second;
    for (int round = 0; round < 50; ++round) {
        pthread_t threads[2];
        __atomic_store_n(&running, 0, __ATOMIC_RELAXED);
        pthread_create(&threads[0], NULL, writer, &cells[first]);
        pthread_create(&threads[1], NULL, writer, &cells[second]);
        while (__atomic_load_n(&running, __ATOMIC_ACQUIRE) < 64) sched_yield();
        for (int i = 0; i < 2; ++i) pthread_cancel(threads[i]);
        for (int i = 0; i < 2; ++i) pthread_join(threads[i], NULL);
        cells[first] = cells[second] = 0;
    }
    printf("cancelled\n");
    return 0;
}
