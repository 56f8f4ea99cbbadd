/* A global struct's member and a global array's element, reached by name in
 * one thread and through a pointer in the other: both read as a heap block's
 * member and element do, whichever way the access came.
 * expect-variable: struct stats stats.misses
 * expect-variable: long samples[3]
 * expect-variable: int grid[2][3] */
#include <pthread.h>
#include "../programs/deadline.h"
struct stats {
    long hits;
    long misses;
};
struct stats stats;
long samples[8];
int grid[4][5];
static void* by_name(void* unused) {
    while (before_deadline()) {
        stats.misses++; /* race-line: read write */
        samples[3]++;   /* race-line: read write */
        grid[2][3]++;   /* race-line: read write */
    }
    return unused;
}
static void* by_pointer(void* unused) {
    struct stats* through = &stats;
    long* elements = samples;
    int* cells = &grid[0][0];
    while (before_deadline()) {
        through->misses++; /* race-line: read write */
        elements[3]++;     /* race-line: read write */
        cells[13]++;       /* race-line: read write */
    }
    return unused;
}
int main(void) {
    pthread_t threads[2];
    start_burst(300);
    pthread_create(&threads[0], 0, by_name, 0);
    pthread_create(&threads[1], 0, by_pointer, 0);
    for (int i = 0; i < 2; ++i) pthread_join(threads[i], 0);
    return 0;
}
