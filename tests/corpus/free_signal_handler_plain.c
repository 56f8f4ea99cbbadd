// verdict: race-free
// The worker fills the record and then computes; a signal interrupts it, and
// the handler, in a library built without the wrappers
// (plain/free_signal_handler_plain.c), posts a semaphore on the worker's
// thread that the consumer waits on before rewriting the record.
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <stdio.h>

#include "churn.h"

int install_poster(int signal, sem_t *semaphore);
int poster_ran(void);

static long record[4];
static sem_t filled;

static void *worker(void *arg)
{
    for (int i = 0; i < 4; i++)
        record[i] = i + 1;
    // Work with no synchronisation in it, well past the signal.
    unsigned long seed = churn(1, 90000000);
    struct timespec tick = {0, 1000 * 1000};
    while (!poster_ran())
        nanosleep(&tick, NULL);
    return (void *)(seed % 1000);
}

static void *consumer(void *arg)
{
    sem_wait(&filled);
    for (int i = 0; i < 4; i++)
        record[i] *= 10;
    return arg;
}

int main(void)
{
    sem_init(&filled, 0, 0);
    install_poster(SIGUSR1, &filled);
    pthread_t threads[2];
    pthread_create(&threads[0], NULL, consumer, NULL);
    pthread_create(&threads[1], NULL, worker, NULL);
    struct timespec pause = {0, 20 * 1000 * 1000};
    nanosleep(&pause, NULL);
    pthread_kill(threads[1], SIGUSR1);
    void *results[2];
    for (int t = 0; t < 2; t++)
        pthread_join(threads[t], &results[t]);
    printf("%ld %ld %ld\n", record[0], record[3], (long)results[1]);
    return 0;
}
