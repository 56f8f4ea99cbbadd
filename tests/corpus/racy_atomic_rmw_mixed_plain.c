// verdict: race  lines: 18 27
// Two workers count the same events: one with an atomic read-modify-write,
// the other with a plain increment someone forgot to make atomic. The plain
// increment races with the atomic one.
#include <pthread.h>
#include <stdio.h>

#include "churn.h"

enum { EVENTS = 20000 };

static long events;
static unsigned long churned[2];

static void *atomic_counter(void *arg)
{
    for (int i = 0; i < EVENTS; i++) {
        __atomic_fetch_add(&events, 1, __ATOMIC_RELAXED);
        churned[0] += churn(i, 50);
    }
    return arg;
}

static void *plain_counter(void *arg)
{
    for (int i = 0; i < EVENTS; i++) {
        events++;
        churned[1] += churn(i, 50);
    }
    return arg;
}

int main(void)
{
    pthread_t threads[2];
    pthread_create(&threads[0], NULL, atomic_counter, NULL);
    pthread_create(&threads[1], NULL, plain_counter, NULL);
    for (int t = 0; t < 2; t++)
        pthread_join(threads[t], NULL);
    printf("%d %lu\n", events <= 2 * EVENTS, (churned[0] + churned[1]) % 7);
    return 0;
}
