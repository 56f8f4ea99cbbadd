// verdict: race-free
// The worker fills the record and then computes; a signal interrupts it, and
// the handler, on the worker's thread, posts a semaphore that the consumer
// waits on before rewriting the record.
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <stdio.h>

static long record[4];
static sem_t filled;
static volatile sig_atomic_t handled;
static void on_signal(int signal)
{
    (void)signal;
    sem_post(&filled);
    handled = 1;
}

static void *worker(void *arg)
{
    for (int i = 0; i < 4; i++)
        record[i] = i + 1;
    // Work with no synchronisation in it, well past the signal.
    unsigned long seed = 1;
    for (long i = 0; i < 90000000; i++)
        seed = seed * 6364136223846793005ul + 1442695040888963407ul;
    // A tool that defers signals to the next blocking call gets one here.
    struct timespec tick = {0, 1000 * 1000};
    while (!handled)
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
    struct sigaction action = {0};
    action.sa_handler = on_signal;
    sigaction(SIGUSR1, &action, NULL);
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
