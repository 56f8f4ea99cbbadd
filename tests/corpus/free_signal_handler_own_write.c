// verdict: race-free
// The worker fills its record and computes; a signal interrupts it, and the
// handler, on the worker's own thread, sums the record into a total the
// worker reads when it is done. One thread's accesses never race.
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <time.h>

#include "churn.h"

static long record[4];
static long total;
static volatile sig_atomic_t handled;

static void on_signal(int signal)
{
    (void)signal;
    for (int i = 0; i < 4; i++)
        total += record[i];
    record[0] = total;
    handled = 1;
}

static void *worker(void *arg)
{
    for (int i = 0; i < 4; i++)
        record[i] = i + 1;
    unsigned long seed = churn(1, 90000000);
    struct timespec tick = {0, 1000 * 1000};
    while (!handled)
        nanosleep(&tick, NULL);
    record[1] = total + record[0];
    return (void *)(seed % 1000);
}

int main(void)
{
    struct sigaction action = {0};
    action.sa_handler = on_signal;
    sigaction(SIGUSR1, &action, NULL);
    pthread_t thread;
    pthread_create(&thread, NULL, worker, NULL);
    struct timespec pause = {0, 20 * 1000 * 1000};
    nanosleep(&pause, NULL);
    pthread_kill(thread, SIGUSR1);
    void *result;
    pthread_join(thread, &result);
    printf("%ld %ld %ld\n", total, record[1], (long)result);
    return 0;
}
