// Two C11 threads race on an array, in loops without calls, while main
// waits in thrd_join: the threads glibc starts for thrd_create count as
// running (never one alone while both run), so those loops run checked and
// the race is found.
#include <threads.h>

#include "support.h"

long cells[256];
static int started;
static int seen_alone;

static int count_until_deadline(void* deadline) {
    // Both threads run from here until the deadline.
    __atomic_fetch_add(&started, 1, __ATOMIC_RELAXED);
    while (__atomic_load_n(&started, __ATOMIC_RELAXED) < 2) continue;
    if (counted_alone()) __atomic_store_n(&seen_alone, 1, __ATOMIC_RELAXED);
    while (seconds_now() < *(double*)deadline) ADD_WITHOUT_CALLS(cells, 10000);  // race-line: read write
    return 7;
}

int main(void) {
    double deadline = seconds_now() + 0.3;
    thrd_t threads[2];
    for (int i = 0; i < 2; ++i)
        if (thrd_create(&threads[i], count_until_deadline, &deadline) != thrd_success) return 2;
    int failed = 0;
    for (int i = 0; i < 2; ++i) {
        int result = 0;
        failed |= thrd_join(threads[i], &result) != thrd_success || result != 7;
    }
    if (__atomic_load_n(&seen_alone, __ATOMIC_RELAXED)) printf("a C11 thread ran counted alone\n");
    return failed || seen_alone;
}
