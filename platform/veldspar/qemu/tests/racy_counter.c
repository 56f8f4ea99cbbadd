// Two threads increment one counter without a lock.
#include "two_threads.h"

long counter;

static void* worker(void) {
    for (int i = 0; i < 4000000; ++i) counter++;
    return NULL;
}

int main(void) {
    run_two_threads(worker);
    return 0;
}
