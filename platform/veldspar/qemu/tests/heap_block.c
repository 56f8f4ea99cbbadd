// Two threads increment a member of one heap block without a lock; the
// block is announced as the guest library announces every allocation.
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "guest_calls.h"
#include "two_threads.h"

long* counters;

__attribute__((noinline)) static void* announced_malloc(size_t size) {
    void* block = malloc(size);
    syscall(VELDSPAR_GUEST_SYSCALL, VELDSPAR_GUEST_ALLOCATED, block, size, __builtin_return_address(0));
    return block;
}

static void* worker(void) {
    for (int i = 0; i < 4000000; ++i) counters[1]++;
    return NULL;
}

int main(void) {
    counters = announced_malloc(4 * sizeof(long));
    run_two_threads(worker);
    free(counters);
    return 0;
}
