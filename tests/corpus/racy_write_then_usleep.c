// verdict: race  lines: 16 24
// The writer sets the flag and sleeps 20 ms; the reader sleeps 10 ms and
// reads it. Sleeping orders nothing.
#include <pthread.h>
#include <stdio.h>
#include <unistd.h>

#include "churn.h"

static int flag;
static unsigned long churned[2];

static void *writer(void *arg)
{
    churned[0] = churn(1, 1000000);
    flag = 1;
    usleep(20000);
    return arg;
}

static void *reader(void *arg)
{
    usleep(10000);
    long seen = flag;
    churned[1] = churn(2, 1000000);
    return (void *)seen;
}

int main(void)
{
    pthread_t threads[2];
    pthread_create(&threads[0], NULL, reader, NULL);
    pthread_create(&threads[1], NULL, writer, NULL);
    for (int t = 0; t < 2; t++)
        pthread_join(threads[t], NULL);
    printf("%lu\n", (churned[0] + churned[1]) % 7);
    return 0;
}
