// verdict: race  lines: 22 22
// Worker threads count matching items into one shared counter without a lock.
#include <pthread.h>
#include <stdio.h>

enum { THREADS = 4, ITEMS = 20000 };

static long matches;

struct job {
    const int *items;
    int *marks;
    int count;
};

// Writes 1 to marks for each item divisible by 7 and 0 for the others; items and marks must both
// hold count elements.
static void *count_matches(void *arg)
{
    struct job *job = arg;
    for (int i = 0; i < job->count; i++) {
        job->marks[i] = job->items[i] % 7 == 0;
        if (job->marks[i])
            matches++;
    }
    return NULL;
}

int main(void)
{
    // One row of 5000 items and marks per thread, so the threads share no array element.
    static int items[THREADS][ITEMS / THREADS], marks[THREADS][ITEMS / THREADS];
    pthread_t threads[THREADS];
    struct job jobs[THREADS];
    for (int t = 0; t < THREADS; t++) {
        // Row t starts at t * 31: row 1 begins with 31, and its first match is 35 at index 4.
        for (int i = 0; i < ITEMS / THREADS; i++)
            items[t][i] = t * 31 + i;
        // Each thread keeps a pointer to its own slot, so jobs must last until the joins.
        jobs[t] = (struct job){items[t], marks[t], ITEMS / THREADS};
        pthread_create(&threads[t], NULL, count_matches, &jobs[t]);
    }
    for (int t = 0; t < THREADS; t++)
        pthread_join(threads[t], NULL);
    printf("matches: %ld\n", matches);
    return 0;
}
