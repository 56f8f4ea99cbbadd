// verdict: race-free
// Two threads each keep their own byte of one small struct, side by side in
// one word: neither touches the other's byte.
#include <pthread.h>
#include <stdio.h>

enum { THREADS = 2, ROUNDS = 200000 };

struct progress {
    volatile unsigned char step[THREADS];
};

static struct progress shared;

static void *advance(void *arg)
{
    long t = (long)arg;
    for (int r = 0; r < ROUNDS; r++)
        shared.step[t] = (unsigned char)(shared.step[t] + 1 + t);
    return NULL;
}

int main(void)
{
    pthread_t threads[THREADS];
    for (long t = 0; t < THREADS; t++)
        pthread_create(&threads[t], NULL, advance, (void *)t);
    for (int t = 0; t < THREADS; t++)
        pthread_join(threads[t], NULL);
    printf("%d %d\n", shared.step[0], shared.step[1]);
    return 0;
}
