// fork while another thread's write is held: the child has one thread, so
// its write to the same variable races with nothing.
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

long shared;
int started;
int stop;

static void* writer(void* unused) {
    __atomic_store_n(&started, 1, __ATOMIC_RELEASE);
    for (long i = 1; !__atomic_load_n(&stop, __ATOMIC_ACQUIRE); ++i) shared = i;
    return unused;
}

int main(void) {
    pthread_t thread;
    pthread_create(&thread, NULL, writer, NULL);
    while (!__atomic_load_n(&started, __ATOMIC_ACQUIRE)) sched_yield();
    pid_t child = fork();
    if (child == 0) {
        shared = -1;
        _exit(shared == -1 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    __atomic_store_n(&stop, 1, __ATOMIC_RELEASE);
    pthread_join(thread, NULL);
    printf("child exited with %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
