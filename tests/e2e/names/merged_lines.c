/* An increment and a decrement inlined into one loop, which the optimiser
 * merges into one access of no line: it takes the nearest line of its
 * function, never line 0.
 * expect-levels: 1
 * expect-variable: struct buffer (heap from main at @FILE@:26)->refs */
#include <pthread.h>
#include <stdlib.h>
#include "../programs/deadline.h"
struct buffer {
    int refs;
    char data[64];
};
static void retain(struct buffer* buffer) { buffer->refs++; }
static void release(struct buffer* buffer) { buffer->refs--; }
static void* borrow(void* shared) {
    struct buffer* buffer = shared;
    long checksum = 0;
    for (int i = 0; before_deadline(); i++) {
        retain(buffer);
        checksum += buffer->data[i % 64];
        release(buffer);
    }
    return (void*)checksum;
}
int main(void) {
    struct buffer* buffer = calloc(1, sizeof *buffer);
    pthread_t threads[2];
    start_burst(300);
    for (int i = 0; i < 2; ++i) pthread_create(&threads[i], 0, borrow, buffer);
    for (int i = 0; i < 2; ++i) pthread_join(threads[i], 0);
    free(buffer);
    return 0;
}
