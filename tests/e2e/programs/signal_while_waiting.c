// A pause/resume handshake: main sends SIGUSR1 to a worker it sees asleep
// in pthread_cond_wait, and the worker's handler waits until main, holding
// the wait's mutex, has woken it. Natively the handler runs inside the wait,
// with the mutex released; under the runtime a hold before the wait must not
// make the handler run while the worker still holds the mutex.
#define _GNU_SOURCE
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "support.h"

#define ROUNDS 300

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t woken = PTHREAD_COND_INITIALIZER;
static long go_round;         // under lock
static long rounds_waited;    // under lock
static long tallies[64];      // under lock
static int ready_round;       // atomic: the round the worker waits in
static int resumed_round;     // atomic: the round main has woken it for
static pid_t worker_tid;      // atomic

static void wait_for_resume(int signal) {
    (void)signal;
    int round = __atomic_load_n(&ready_round, __ATOMIC_ACQUIRE);
    while (__atomic_load_n(&resumed_round, __ATOMIC_ACQUIRE) < round) sched_yield();
}

static void* worker(void* unused) {
    __atomic_store_n(&worker_tid, (pid_t)syscall(SYS_gettid), __ATOMIC_RELEASE);
    for (int round = 1; round <= ROUNDS; ++round) {
        pthread_mutex_lock(&lock);
        __atomic_store_n(&ready_round, round, __ATOMIC_RELEASE);
        // Work under the lock, whose accesses are in flight at the wait.
        rounds_waited++;
        for (int i = 0; i < 64; ++i) tallies[i] += round;
        while (go_round < round) pthread_cond_wait(&woken, &lock);
        pthread_mutex_unlock(&lock);
    }
    return unused;
}

// Asleep ('S' in /proc): natively, once it announced the round, only inside
// the wait.
static int sleeping(pid_t tid) {
    char path[64], state = 0;
    snprintf(path, sizeof path, "/proc/self/task/%d/stat", (int)tid);
    FILE* stat = fopen(path, "r");
    if (stat == NULL) return 0;
    if (fscanf(stat, "%*d (%*[^)]) %c", &state) != 1) state = 0;
    fclose(stat);
    return state == 'S';
}

int main(void) {
    handle_signal(SIGUSR1, wait_for_resume);
    pthread_t thread;
    pthread_create(&thread, NULL, worker, NULL);
    while (__atomic_load_n(&worker_tid, __ATOMIC_ACQUIRE) == 0) sched_yield();
    for (int round = 1; round <= ROUNDS; ++round) {
        while (__atomic_load_n(&ready_round, __ATOMIC_ACQUIRE) < round) sched_yield();
        while (!sleeping(worker_tid)) sched_yield();
        pthread_kill(thread, SIGUSR1);
        pthread_mutex_lock(&lock);
        go_round = round;
        pthread_cond_signal(&woken);
        pthread_mutex_unlock(&lock);
        __atomic_store_n(&resumed_round, round, __ATOMIC_RELEASE);
    }
    pthread_join(thread, NULL);
    printf("%ld rounds\n", rounds_waited);
    return rounds_waited != ROUNDS;
}
