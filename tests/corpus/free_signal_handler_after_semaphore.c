// verdict: race-free
// The producer fills the record and posts a semaphore that the worker waits
// on; once the worker says it is past the wait, the producer interrupts it
// with a signal whose handler reads the record on the worker's thread. The
// signal orders nothing, the worker's wait does.
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <stdio.h>

#include "churn.h"

static long record[4];
static long total;
static sem_t filled;
static int past_wait;
static pthread_t worker_thread;

static void on_signal(int signal)
{
    (void)signal;
    for (int i = 0; i < 4; i++)
        total += record[i];
}

static void *worker(void *arg)
{
    sem_wait(&filled);
    __atomic_store_n(&past_wait, 1, __ATOMIC_RELEASE);
    return (void *)(churn(1, 90000000) % 1000);
}

static void *producer(void *arg)
{
    for (int i = 0; i < 4; i++)
        record[i] = i + 1;
    sem_post(&filled);
    while (!__atomic_load_n(&past_wait, __ATOMIC_ACQUIRE))
        ;
    pthread_kill(worker_thread, SIGUSR1);
    return arg;
}

int main(void)
{
    sem_init(&filled, 0, 0);
    struct sigaction action = {0};
    action.sa_handler = on_signal;
    sigaction(SIGUSR1, &action, NULL);
    pthread_t producer_thread;
    pthread_create(&worker_thread, NULL, worker, NULL);
    pthread_create(&producer_thread, NULL, producer, NULL);
    void *result;
    pthread_join(worker_thread, &result);
    pthread_join(producer_thread, NULL);
    printf("%ld %ld\n", total, (long)result);
    return 0;
}
