// Children made without the fork handlers (_Fork, syscall(SYS_fork)) while
// one thread's write is still in flight as it blocks on a lock, and two
// others write their own arrays: each child is alone, so its read of the
// blocked thread's variable races with nothing, and it must not hang on a
// lock a thread it lacks held at the fork.
#define _GNU_SOURCE
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

long written_before_blocking;
long own_arrays[2][512];
pthread_mutex_t held = PTHREAD_MUTEX_INITIALIZER;
int running;
int stop;

static void* write_then_block(void* unused) {
    written_before_blocking = 1;
    __atomic_fetch_add(&running, 1, __ATOMIC_RELEASE);
    pthread_mutex_lock(&held);
    pthread_mutex_unlock(&held);
    return unused;
}

static void* write_own_array(void* row) {
    long* array = own_arrays[(long)row];
    __atomic_fetch_add(&running, 1, __ATOMIC_RELEASE);
    for (long turn = 0; !__atomic_load_n(&stop, __ATOMIC_ACQUIRE); ++turn) array[turn % 512] = turn;
    return NULL;
}

int main(void) {
    pthread_t threads[3];
    pthread_mutex_lock(&held);
    pthread_create(&threads[0], NULL, write_then_block, NULL);
    for (long i = 0; i < 2; ++i) pthread_create(&threads[1 + i], NULL, write_own_array, (void*)i);
    while (__atomic_load_n(&running, __ATOMIC_ACQUIRE) < 3) sched_yield();
    int failed = 0;
    for (int round = 0; round < 200; ++round) {
        pid_t child = round % 2 == 0 ? _Fork() : (pid_t)syscall(SYS_fork);
        // Some leave at once by exit, whose handlers run the runtime's end.
        if (child == 0 && round % 4 == 3) exit(0);
        if (child == 0) {
            long seen = written_before_blocking;
            for (int i = 0; i < 512; ++i) own_arrays[0][i] = seen;
            _exit(seen == 1 ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        failed += !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    }
    __atomic_store_n(&stop, 1, __ATOMIC_RELEASE);
    pthread_mutex_unlock(&held);
    for (int i = 0; i < 3; ++i) pthread_join(threads[i], NULL);
    printf("%d children failed\n", failed);
    return failed != 0;
}
