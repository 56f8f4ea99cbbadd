// Threads racing with a library's constructor, run inside dlopen: a report
// loads the symbolizer, with dlopen, while a thread is inside dlopen already,
// and the constructor's own accesses meet the race. No thread may wait for
// another for good.
#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>

struct raced {
    long shared;
    int constructing;
} raced;
int loaded;

static void* race(void* unused) {
    while (!__atomic_load_n(&raced.constructing, __ATOMIC_ACQUIRE)) sched_yield();
    while (!__atomic_load_n(&loaded, __ATOMIC_ACQUIRE)) {
        raced.shared++;
        __asm__ volatile("" ::: "memory");
    }
    return unused;
}

int main(int argc, char* argv[]) {
    if (argc < 2) return 2;
    char address[32];
    snprintf(address, sizeof address, "%lx", (unsigned long)&raced);
    setenv("RACED_ADDRESS", address, 1);
    pthread_t threads[2];
    for (int i = 0; i < 2; ++i) pthread_create(&threads[i], NULL, race, NULL);
    void* library = dlopen(argv[1], RTLD_NOW);
    __atomic_store_n(&loaded, 1, __ATOMIC_RELEASE);
    for (int i = 0; i < 2; ++i) pthread_join(threads[i], NULL);
    printf("%s\n", library != NULL ? "loaded" : dlerror());
    return library != NULL ? 0 : 1;
}
