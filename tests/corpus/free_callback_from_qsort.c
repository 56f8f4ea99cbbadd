// verdict: race-free
// Each thread sorts under a shared lock with a comparison that counts its
// calls in a shared counter; qsort, which we did not build, calls it.
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>

enum { ITEMS = 200 };

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static long comparisons;

static int compare(const void *a, const void *b)
{
    comparisons++;
    int x = *(const int *)a, y = *(const int *)b;
    return (x > y) - (x < y);
}

static void *sorter(void *arg)
{
    int items[ITEMS];
    unsigned seed = (unsigned)(long)arg;
    for (int round = 0; round < 50; round++) {
        for (int i = 0; i < ITEMS; i++)
            items[i] = (int)(seed = seed * 1103515245u + 12345u) >> 8;
        pthread_mutex_lock(&lock);
        qsort(items, ITEMS, sizeof items[0], compare);
        pthread_mutex_unlock(&lock);
    }
    return NULL;
}

int main(void)
{
    pthread_t threads[2];
    for (long t = 0; t < 2; t++)
        pthread_create(&threads[t], NULL, sorter, (void *)(t + 1));
    for (int t = 0; t < 2; t++)
        pthread_join(threads[t], NULL);
    printf("%d\n", comparisons > 0);
    return 0;
}
