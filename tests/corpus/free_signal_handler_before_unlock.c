// verdict: race-free
// The worker holds a lock and waits for its own handler; the handler fills
// the record, and the worker unlocks once it has seen the handler run. The
// reader takes the lock after it: the unlock orders the handler's writes
// before the reader's reads.
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <time.h>

#include "churn.h"

static long record[4];
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static int locked;
static volatile sig_atomic_t handled;

static void on_signal(int signal)
{
    for (int i = 0; i < 4; i++)
        record[i] = signal + i;
    handled = 1;
}

static void *worker(void *arg)
{
    pthread_mutex_lock(&lock);
    __atomic_store_n(&locked, 1, __ATOMIC_RELEASE);
    unsigned long spun = 1;
    while (!handled) {
        spun = churn(spun, 1000000);
        // A tool that defers signals to its next interposed call runs the
        // handler here.
        struct timespec tick = {0, 1000};
        nanosleep(&tick, NULL);
    }
    pthread_mutex_unlock(&lock);
    return (void *)(spun % 2);
}

static void *reader(void *arg)
{
    while (!__atomic_load_n(&locked, __ATOMIC_ACQUIRE))
        ;
    pthread_mutex_lock(&lock);
    long sum = 0;
    for (int i = 0; i < 4; i++)
        sum += record[i];
    pthread_mutex_unlock(&lock);
    return (void *)sum;
}

int main(void)
{
    struct sigaction action = {0};
    action.sa_handler = on_signal;
    sigaction(SIGUSR1, &action, NULL);
    pthread_t threads[2];
    pthread_create(&threads[0], NULL, worker, NULL);
    pthread_create(&threads[1], NULL, reader, NULL);
    while (!__atomic_load_n(&locked, __ATOMIC_ACQUIRE))
        ;
    pthread_kill(threads[0], SIGUSR1);
    void *sum;
    pthread_join(threads[0], NULL);
    pthread_join(threads[1], &sum);
    printf("%ld\n", (long)sum);
    return 0;
}
