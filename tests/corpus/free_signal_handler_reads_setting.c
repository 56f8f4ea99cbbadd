// verdict: race-free
// A signal interrupts the worker, which computes until it is handled; the
// handler reads a setting that a third thread wrote once, and that thread
// was joined before the worker was created.
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <time.h>

#include "churn.h"

static int threshold = 1;
static int seen_threshold;
static volatile sig_atomic_t handled;
static unsigned long churned[2];

static void on_signal(int signal)
{
    seen_threshold = threshold + signal * 0;
    handled = 1;
}

static void *setter(void *arg)
{
    churned[1] = churn(2, 200000);
    threshold = 5;
    return arg;
}

static void *worker(void *arg)
{
    unsigned long seed = 1;
    // Bounded: a tool that defers signals to the next blocking call never
    // runs the handler here.
    for (int round = 0; round < 50000 && !handled; round++)
        seed = churn(seed, 1000);
    churned[0] = seed;
    return arg;
}

int main(void)
{
    struct sigaction action = {0};
    action.sa_handler = on_signal;
    sigaction(SIGUSR1, &action, NULL);
    pthread_t threads[2];
    pthread_create(&threads[1], NULL, setter, NULL);
    pthread_join(threads[1], NULL);
    pthread_create(&threads[0], NULL, worker, NULL);
    struct timespec pause = {0, 2 * 1000 * 1000};
    nanosleep(&pause, NULL);
    pthread_kill(threads[0], SIGUSR1);
    pthread_join(threads[0], NULL);
    printf("%d %lu\n", seen_threshold, (churned[0] + churned[1]) % 7);
    return 0;
}
