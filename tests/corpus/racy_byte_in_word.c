// verdict: race  lines: 15 23
// One thread counts events in a long; another marks the record dirty by
// writing one byte inside that same long, with no lock between them.
#include <pthread.h>
#include <stdio.h>

#include "churn.h"

static long events;
static unsigned long churned[2];

static void *counter(void *arg)
{
    churned[0] = churn(1, 1000000);
    events++;
    churned[0] += churn(3, 1000000);
    return arg;
}

static void *marker(void *arg)
{
    churned[1] = churn(2, 1000000);
    ((unsigned char *)&events)[3] = 1;
    churned[1] += churn(4, 1000000);
    return arg;
}

int main(void)
{
    pthread_t threads[2];
    pthread_create(&threads[0], NULL, counter, NULL);
    pthread_create(&threads[1], NULL, marker, NULL);
    for (int t = 0; t < 2; t++)
        pthread_join(threads[t], NULL);
    printf("%lu %d\n", (churned[0] + churned[1]) % 7, events != 0);
    return 0;
}
