// verdict: race  lines: 15 16
// Each thread allocates the shared table on first use; the check and the
// assignment are not atomic together.
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>

enum { THREADS = 4, SLOTS = 64 };

static int *table;
static pthread_barrier_t start;

static int *get_table(void)
{
    if (table == NULL)
        table = calloc(SLOTS, sizeof *table);
    return table;
}

static void *use_table(void *arg)
{
    long id = (long)arg;
    pthread_barrier_wait(&start);
    get_table()[id] = (int)id + 1;
    return NULL;
}

int main(void)
{
    pthread_t threads[THREADS];
    pthread_barrier_init(&start, NULL, THREADS);
    for (long t = 0; t < THREADS; t++)
        pthread_create(&threads[t], NULL, use_table, (void *)t);
    for (int t = 0; t < THREADS; t++)
        pthread_join(threads[t], NULL);
    printf("slot 1: %d\n", table[1] <= 2);
    free(table);
    return 0;
}
