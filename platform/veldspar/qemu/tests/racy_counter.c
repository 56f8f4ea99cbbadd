// Two threads increment one counter without a lock; with an argument the
// program leaves with _exit(3).
#include <unistd.h>

#include "two_threads.h"

long counter;

static void* worker(void) {
    for (int i = 0; i < 4000000; ++i) counter++;
    return NULL;
}

int main(int argc, char** argv) {
    (void)argv;
    run_two_threads(worker);
    if (argc > 1) _exit(3);
    return 0;
}
