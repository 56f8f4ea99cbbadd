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
    struct stats* gone = malloc(sizeof *gone);
    freed = gone;
    free(gone);
    /* The same size, so the block just freed comes back. */
    char* text = strdup("fifteen chars..");
    if ((uintptr_t)text != (uintptr_t)freed) return 1;
    race(edit_text, text);
    free(text);
    free(stats);
    return 0;
}
