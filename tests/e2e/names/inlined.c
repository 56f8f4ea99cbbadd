/* A race inside a function inlined at -O2: frame 0 names it, the line below
 * it the caller it was inlined into.
 * expect-variable: long counter
 * expect-levels: 2
 * expect-frame0: bump_counter at @FILE@:9|inlined into worker at @FILE@:11 */
#include <pthread.h>
#include "../programs/deadline.h"
long counter;
static inline void bump_counter(void) { counter++; } /* race-line: read write */
static void* worker(void* unused) {
    while (before_deadline()) bump_counter();
    return unused;
}
int main(void) {
    pthread_t threads[2];
    start_burst(300);
    for (int i = 0; i < 2; ++i) pthread_create(&threads[i], 0, worker, 0);
    for (int i = 0; i < 2; ++i) pthread_join(threads[i], 0);
    return 0;
}
