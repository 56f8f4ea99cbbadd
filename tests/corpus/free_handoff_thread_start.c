// verdict: race-free
// The main thread writes the settings once, while a helper thread it started
// earlier is still working, and only then starts the reader, whose first
// access reads them: the creation orders the two.
#include <pthread.h>
#include <stdio.h>

#include "churn.h"

static long settings[4];
static unsigned long churned[2];

static void *helper(void *arg)
{
    churned[0] = churn(1, 30000000);
    return arg;
}

static void *reader(void *arg)
{
    long sum = 0;
    for (int i = 0; i < 4; i++)
        sum += settings[i];
    churned[1] = churn(2, 1000000);
    return (void *)sum;
}

int main(void)
{
    pthread_t threads[2];
    pthread_create(&threads[0], NULL, helper, NULL);
    for (int i = 0; i < 4; i++)
        settings[i] = i + 1;
    pthread_create(&threads[1], NULL, reader, NULL);
    void *sum;
    pthread_join(threads[1], &sum);
    pthread_join(threads[0], NULL);
    printf("%ld %lu\n", (long)sum, (churned[0] + churned[1]) % 7);
    return 0;
}
