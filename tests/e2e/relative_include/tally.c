// tally: four threads add to one total with no lock, in code from inc/tally.h.
// Built with -Iinc from this directory by the e2e test "relative-include".
#include <pthread.h>
#include <stdio.h>

#include "tally.h"

long total;

static void* worker(void* unused) {
    (void)unused;
    tally_for(&total, 0.2);
    return NULL;
}

int main(void) {
    pthread_t threads[4];
    for (int i = 0; i < 4; ++i) pthread_create(&threads[i], NULL, worker, NULL);
    for (int i = 0; i < 4; ++i) pthread_join(threads[i], NULL);
    printf("total %ld\n", total);
    return 0;
}
