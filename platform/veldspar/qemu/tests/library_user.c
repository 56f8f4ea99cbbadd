// Runs the racy worker of library_counter.c, linked as a shared library.
#include "two_threads.h"

void* library_worker(void);

int main(void) {
    run_two_threads(library_worker);
    return 0;
}
