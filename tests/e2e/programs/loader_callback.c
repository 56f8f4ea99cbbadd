// Threads count loaded modules from a dl_iterate_phdr callback, which runs
// with the loader's lock held, while the main thread, starting them, loads
// the symbolizer for its own first delivery. A delivery in the callback that
// loaded the symbolizer too would wait for the main thread's dlopen, which
// waits for the lock the callback's thread holds.
#include <link.h>
#include <pthread.h>
#include <stdio.h>

static long modules_seen;

static int count_module(struct dl_phdr_info* info, size_t size, void* data) {
    (void)info;
    (void)size;
    (void)data;
    modules_seen++;
    return 0;
}

static void* count(void* unused) {
    unsigned long seed = 1;
    for (int round = 0; round < 20; ++round) {
        dl_iterate_phdr(count_module, NULL);
        // Work in between, so that the rounds of the two threads interleave.
        for (long i = 0; i < 1000000; i++) seed = seed * 6364136223846793005ul + 1442695040888963407ul;
    }
    return (void*)(seed & 1);
}

int main(void) {
    pthread_t threads[2];
    for (int i = 0; i < 2; ++i) pthread_create(&threads[i], NULL, count, NULL);
    for (int i = 0; i < 2; ++i) pthread_join(threads[i], NULL);
    printf("modules seen %d\n", modules_seen > 0);
    return 0;
}
