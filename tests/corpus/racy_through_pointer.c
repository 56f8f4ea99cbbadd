// verdict: race  lines: 18 18
// Workers receive a pointer to the caller's local total and add to it directly.
#include <pthread.h>
#include <stdio.h>

enum { THREADS = 4, VALUES = 4000 };

struct task {
    const long *values;
    int count;
    long *total;
};

static void *accumulate(void *arg)
{
    struct task *task = arg;
    for (int i = 0; i < task->count; i++)
        *task->total += task->values[i];
    return NULL;
}

int main(void)
{
    static long values[VALUES];
    for (int i = 0; i < VALUES; i++)
        values[i] = i % 10;
    long total = 0;
    pthread_t threads[THREADS];
    struct task tasks[THREADS];
    for (int t = 0; t < THREADS; t++) {
        tasks[t] = (struct task){values + t * (VALUES / THREADS), VALUES / THREADS, &total};
        pthread_create(&threads[t], NULL, accumulate, &tasks[t]);
    }
    for (int t = 0; t < THREADS; t++)
        pthread_join(threads[t], NULL);
    printf("total: %ld\n", total);
    return 0;
}
