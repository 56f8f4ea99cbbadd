// fork, 300 times, while other threads name large heap blocks in their
// accesses, meet new sites (whose records are built as they are first
// delivered), and race on a counter (loading the symbolizer and reporting):
// every child must be able to deliver its own accesses and exit.
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#define LARGE_WORDS 4096
#define NEW_SITES(X) X(0) X(1) X(2) X(3) X(4) X(5) X(6) X(7) X(8) X(9) X(10) X(11) X(12) X(13) X(14) X(15)

long racy;
long child_only;
int running;
int stop;

#define SITE_FUNCTION(n) \
    static long site_##n; \
    static void touch_##n(long value) { site_##n = value; }
NEW_SITES(SITE_FUNCTION)
#define SITE_ENTRY(n) touch_##n,
static void (*const touches[])(long) = {NEW_SITES(SITE_ENTRY)};

static void* racer(void* unused) {
    __atomic_fetch_add(&running, 1, __ATOMIC_RELEASE);
    while (!__atomic_load_n(&stop, __ATOMIC_ACQUIRE)) racy++;  // race-line: read write
    return unused;
}

static void* large_blocks(void* unused) {
    __atomic_fetch_add(&running, 1, __ATOMIC_RELEASE);
    while (!__atomic_load_n(&stop, __ATOMIC_ACQUIRE)) {
        long* block = malloc(LARGE_WORDS * sizeof(long));
        for (int i = 0; i < LARGE_WORDS; i += 64) block[i] = i;
        free(block);
    }
    return unused;
}

static void* new_sites(void* unused) {
    __atomic_fetch_add(&running, 1, __ATOMIC_RELEASE);
    for (long turn = 0; !__atomic_load_n(&stop, __ATOMIC_ACQUIRE); ++turn)
        touches[turn % (sizeof touches / sizeof touches[0])](turn);
    return unused;
}

int main(void) {
    void* (*const workers[])(void*) = {racer, racer, large_blocks, new_sites};
    const int count = sizeof workers / sizeof workers[0];
    pthread_t threads[sizeof workers / sizeof workers[0]];
    for (int i = 0; i < count; ++i) pthread_create(&threads[i], NULL, workers[i], NULL);
    while (__atomic_load_n(&running, __ATOMIC_ACQUIRE) < count) sched_yield();
    int failed = 0;
    for (int round = 0; round < 300; ++round) {
        pid_t child = fork();
        if (child == 0) {
            long* block = malloc(LARGE_WORDS * sizeof(long));
            for (int i = 0; i < LARGE_WORDS; i += 64) block[i] = i;
            child_only = block[64];
            _exit(child_only == 64 ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        failed += !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    }
    __atomic_store_n(&stop, 1, __ATOMIC_RELEASE);
    for (int i = 0; i < count; ++i) pthread_join(threads[i], NULL);
    printf("%d children failed\n", failed);
    return failed != 0;
}
