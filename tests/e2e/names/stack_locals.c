/* Locals of main that the threads reach through pointers: named as main
 * declares them, an array's element by its index and a struct's member by
 * its name, as heap blocks are; a temporary of main's as the stack of its
 * thread and function, and memory of main's stack that holds no local (from
 * alloca, not at main's start) as the stack of its thread.
 * expect-variable: long counts[3]
 * expect-variable: struct tally tally.misses
 * expect-variable: (stack of thread 0 in main)
 * expect-variable: (stack of thread 0) */
#include <pthread.h>
#include "../programs/deadline.h"
struct tally {
    long hits;
    long misses;
};
struct shared {
    long* counts;
    struct tally* tally;
    long* unnamed;
    long* allocated;
};
static void* count(void* argument) {
    struct shared* shared = argument;
    while (before_deadline()) {
        shared->counts[3]++;     /* race-line: read write */
        shared->tally->misses++; /* race-line: read write */
        (*shared->unnamed)++;    /* race-line: read write */
        (*shared->allocated)++;  /* race-line: read write */
    }
    return NULL;
}
int main(void) {
    long counts[8] = {0};
    struct tally tally = {0, 0};
    static volatile int always = 1;
    long* allocated = counts;
    if (always) allocated = __builtin_alloca(sizeof *allocated);
    *allocated = 0;
    struct shared shared = {counts, &tally, &(long){0}, allocated};
    pthread_t threads[2];
    start_burst(300);
    for (int i = 0; i < 2; ++i) pthread_create(&threads[i], 0, count, &shared);
    for (int i = 0; i < 2; ++i) pthread_join(threads[i], 0);
    return counts[3] + tally.misses == -1;
}
