// two_counters: two pairs of threads, each pair incrementing its own counter
// with no lock, for a wall-clock burst: two races on two lines. Prints
// nothing, so that its standard output under the launcher is a log of
// reports alone. Used by the e2e test "report-tool".
#include <pthread.h>
#include <time.h>

long hits;
long misses;

static double seconds_now(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

static void* count(void* counter) {
    double deadline = seconds_now() + 0.2;
    while (seconds_now() < deadline) {
        if (counter == &hits)
            hits++;  // race-line: read write
        else
            misses++;  // race-line: read write
    }
    return NULL;
}

int main(void) {
    long* counters[4] = {&hits, &hits, &misses, &misses};
    pthread_t threads[4];
    for (int i = 0; i < 4; ++i) pthread_create(&threads[i], NULL, count, counters[i]);
    for (int i = 0; i < 4; ++i) pthread_join(threads[i], NULL);
    return 0;
}
