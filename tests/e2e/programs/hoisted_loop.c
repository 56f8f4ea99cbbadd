/* hoisted_loop: threads add up a range into one global total with no lock.
 * Verdict: racy. Optimised, the inner loop's load and store of `total` move
 * out of the loop, off their line; each is still reported at the line of
 * `total += i`, in the access and in frame #0.
 * A "race-line" comment marks each racing access and says what it does there. */
#include <pthread.h>
#include <stdio.h>

#include "deadline.h"

#define THREADS 3

long total;
int range = 1000;

static void* add_up(void* arg)
{
    while (before_deadline())
        for (int i = 0; i < range; i++)
            total += i; // race-line: read write
    return arg;
}

int main(void)
{
    start_burst(300);
    pthread_t threads[THREADS];
    for (int i = 0; i < THREADS; i++)
        pthread_create(&threads[i], NULL, add_up, NULL);
    for (int i = 0; i < THREADS; i++)
        pthread_join(threads[i], NULL);
    printf("%d threads added up\n", THREADS);
    return 0;
}
