// verdict: race  lines: 17 30
// A signal interrupts the worker's computation; its handler records the
// signal, which another thread reads with nothing ordering the two: a
// signal sent is no synchronisation.
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <time.h>

#include "churn.h"

static int last_signal;
static unsigned long churned[2];

static void on_signal(int signal)
{
    last_signal = signal;
}

static void *worker(void *arg)
{
    churned[0] = churn(1, 300000000);
    return arg;
}

static void *reader(void *arg)
{
    struct timespec pause = {0, 40 * 1000 * 1000};
    nanosleep(&pause, NULL);
    long seen = last_signal;
    churned[1] = churn(2, 50000000);
    return (void *)seen;
}

int main(void)
{
    struct sigaction action = {0};
    action.sa_handler = on_signal;
    sigaction(SIGUSR1, &action, NULL);
    pthread_t threads[2];
    pthread_create(&threads[0], NULL, worker, NULL);
    pthread_create(&threads[1], NULL, reader, NULL);
    struct timespec pause = {0, 20 * 1000 * 1000};
    nanosleep(&pause, NULL);
    pthread_kill(threads[0], SIGUSR1);
    for (int t = 0; t < 2; t++)
        pthread_join(threads[t], NULL);
    printf("%lu\n", (churned[0] + churned[1]) % 7);
    return 0;
}
