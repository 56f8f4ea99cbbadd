// verdict: race-free
// Configuration written before pthread_create, results read after pthread_join.
#include <pthread.h>
#include <stdio.h>

enum { THREADS = 3 };

struct work {
    int first, count;
    long result;
};

static int scale;

static void *run(void *arg)
{
    struct work *w = arg;
    long sum = 0;
    for (int i = w->first; i < w->first + w->count; i++)
        sum += (long)i * scale;
    w->result = sum;
    return NULL;
}

int main(void)
{
    struct work work[THREADS];
    pthread_t threads[THREADS];
    scale = 3;
    for (int t = 0; t < THREADS; t++) {
        // Filled in before the thread that reads it is created; t = 1 gets 1000 to 1999.
        work[t] = (struct work){t * 1000, 1000, 0};
        pthread_create(&threads[t], NULL, run, &work[t]);
    }
    long total = 0;
    for (int t = 0; t < THREADS; t++) {
        pthread_join(threads[t], NULL);
        // Only the join of this same thread orders its write of result before this read.
        total += work[t].result;
    }
    // Comes after all the joins, since run reads scale on each iteration.
    scale = 0;
    printf("total %ld\n", total);
    return 0;
}
