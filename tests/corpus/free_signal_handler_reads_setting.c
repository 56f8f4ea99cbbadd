// verdict: race-free
// A signal interrupts the worker's computation; its handler reads a setting
// that a third thread wrote once, and that thread was joined before the
// worker was created.
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <time.h>

#include "churn.h"

static int threshold = 1;
static int seen_threshold;
static unsigned long churned[2];

static void on_signal(int signal)
{
    seen_threshold = threshold + signal * 0;
}

static void *setter(void *arg)
{
    churned[1] = churn(2, 200000);
    threshold = 5;
    return arg;
}

static void *worker(void *arg)
{
    churned[0] = churn(1, 6000000);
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
