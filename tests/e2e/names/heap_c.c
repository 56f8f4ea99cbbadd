/* Races on heap blocks: one malloc'd into a typed pointer, named by its
 * allocation site and member, and one that libc allocates (strdup) where a
 * freed typed block was, which reads as unnamed memory.
 * expect-variable: struct stats (heap from main at @FILE@:33)->misses
 * expect-variable: <unknown> */
#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include "../programs/deadline.h"
struct stats {
    long hits;
    long misses;
};
static void* volatile freed;
static void* count_misses(void* shared) {
    struct stats* stats = shared;
    while (before_deadline()) stats->misses++; /* race-line: read write */
    return NULL;
}
static void* edit_text(void* shared) {
    char* text = shared;
    while (before_deadline()) text[2]++; /* race-line: read write */
    return NULL;
}
static void race(void* (*body)(void*), void* shared) {
    pthread_t threads[2];
    start_burst(300);
    for (int i = 0; i < 2; ++i) pthread_create(&threads[i], 0, body, shared);
    for (int i = 0; i < 2; ++i) pthread_join(threads[i], 0);
}
int main(void) {
    struct stats* stats = malloc(sizeof *stats);
    stats->hits = 0;
    stats->misses = 0;
    race(count_misses, stats);
    /* A size none of the tool's own blocks has, which it may free in between,
     * so that strdup gets back the block just freed. */
    char long_text[1000];
    memset(long_text, 'x', sizeof long_text - 1);
    long_text[sizeof long_text - 1] = 0;
    struct stats* gone = malloc(sizeof long_text);
    freed = gone;
    free(gone);
    char* text = strdup(long_text);
    if ((uintptr_t)text != (uintptr_t)freed) return 1;
    race(edit_text, text);
    free(text);
    free(stats);
    return 0;
}
