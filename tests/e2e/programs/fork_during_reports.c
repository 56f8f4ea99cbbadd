// fork while two threads race and are reported: every child must still be
// able to deliver its own accesses.
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

// Both racers increment racy with no lock while main forks and reaps thirty children one at a
// time; the atomics running and stop bracket that period.
long racy;
long child_only;
int running;
int stop;

static void* racer(void* unused) {
    __atomic_fetch_add(&running, 1, __ATOMIC_RELEASE);
    while (!__atomic_load_n(&stop, __ATOMIC_ACQUIRE)) racy++;
    return unused;
}

int main(void) {
    pthread_t threads[2];
    for (int i = 0; i < 2; ++i) pthread_create(&threads[i], NULL, racer, NULL);
    while (__atomic_load_n(&running, __ATOMIC_ACQUIRE) < 2) sched_yield();
    int failed = 0;
    for (int round = 0; round < 30; ++round) {
        pid_t child = fork();
        if (child == 0) {
            // Only the forking thread exists in the child, and its copy of child_only starts at
            // the parent's untouched zero, so the sum ends at 4950.
            for (int i = 0; i < 100; ++i) child_only += i;
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        // A child killed by a signal counts too; WEXITSTATUS is meaningful only once WIFEXITED
        // holds.
        failed += !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    }
    __atomic_store_n(&stop, 1, __ATOMIC_RELEASE);
    for (int i = 0; i < 2; ++i) pthread_join(threads[i], NULL);
    printf("%d children failed\n", failed);
    return failed != 0;
}
