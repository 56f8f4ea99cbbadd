// verdict: race-free
// A relaxation step in two phases separated by barriers: every thread reads
// its neighbours' cells only after all threads have written theirs.
#include <pthread.h>
#include <stdio.h>

enum { THREADS = 4, CELLS = 4096, STEPS = 10 };

static double current[CELLS], next[CELLS];
static pthread_barrier_t phase;

static void *relax(void *arg)
{
    long t = (long)arg;
    int first = (int)t * (CELLS / THREADS), last = first + CELLS / THREADS;
    for (int s = 0; s < STEPS; s++) {
        for (int i = first; i < last; i++) {
            double left = current[(i + CELLS - 1) % CELLS];
            double right = current[(i + 1) % CELLS];
            next[i] = (left + current[i] + right) / 3.0;
        }
        pthread_barrier_wait(&phase);
        for (int i = first; i < last; i++)
            current[i] = next[i];
        pthread_barrier_wait(&phase);
    }
    return NULL;
}

int main(void)
{
    for (int i = 0; i < CELLS; i++)
        current[i] = i % 2 ? 1.0 : 0.0;
    pthread_barrier_init(&phase, NULL, THREADS);
    pthread_t threads[THREADS];
    for (long t = 0; t < THREADS; t++)
        pthread_create(&threads[t], NULL, relax, (void *)t);
    for (int t = 0; t < THREADS; t++)
        pthread_join(threads[t], NULL);
    pthread_barrier_destroy(&phase);
    printf("%.3f\n", current[0]);
    return 0;
}
