// The library loaded by load_during_race. Its constructor, run inside dlopen,
// lets the program's threads race for 50 ms first, so that one of them is
// loading the symbolizer by the time the constructor joins the race. The
// program puts the address of what they share in RACED_ADDRESS.
#include <stdlib.h>
#include <time.h>

struct raced {
    long shared;
    int constructing;
};

static long long now_ms(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

__attribute__((constructor)) static void race_from_constructor(void) {
    struct raced* raced = (struct raced*)strtoul(getenv("RACED_ADDRESS"), NULL, 16);
    __atomic_store_n(&raced->constructing, 1, __ATOMIC_RELEASE);
    for (long long until = now_ms() + 50; now_ms() < until;) {
    }
    for (int i = 0; i < 100000; ++i) {
        raced->shared++;
        __asm__ volatile("" ::: "memory");
    }
}
