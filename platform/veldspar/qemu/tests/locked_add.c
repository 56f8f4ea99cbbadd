// Two threads increment one counter with lock-prefixed adds only, and read it
// with plain loads meanwhile.
#include "two_threads.h"

long counter;
long seen;

static void* worker(void) {
    for (int i = 0; i < 500000; ++i) {
        __atomic_fetch_add(&counter, 1, __ATOMIC_RELAXED);
        __atomic_fetch_add(&seen, __atomic_load_n(&counter, __ATOMIC_RELAXED) != 0, __ATOMIC_RELAXED);
    }
    return NULL;
}

int main(void) {
    run_two_threads(worker);
    return counter != 1000000;
}
