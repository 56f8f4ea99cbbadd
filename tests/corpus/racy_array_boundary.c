// verdict: race  lines: 20 20
// The chunk bounds are inclusive at both ends, so neighbouring threads both
// write the element on their common boundary.
#include <pthread.h>
#include <stdio.h>

enum { THREADS = 4, LENGTH = 4000 };

static double samples[LENGTH + 1];

struct chunk {
    int first;
    int last;
};

static void *smooth(void *arg)
{
    struct chunk *c = arg;
    for (int i = c->first; i <= c->last; i++)
        samples[i] = samples[i] * 0.5 + 1.0;
    return NULL;
}

int main(void)
{
    pthread_t threads[THREADS];
    struct chunk chunks[THREADS];
    for (int i = 0; i <= LENGTH; i++)
        samples[i] = i;
    for (int t = 0; t < THREADS; t++) {
        chunks[t].first = t * (LENGTH / THREADS);
        chunks[t].last = (t + 1) * (LENGTH / THREADS);
        pthread_create(&threads[t], NULL, smooth, &chunks[t]);
    }
    for (int t = 0; t < THREADS; t++)
        pthread_join(threads[t], NULL);
    printf("%.1f\n", samples[LENGTH / 2]);
    return 0;
}
