// verdict: race  lines: 22 30
// One thread clears the whole request record with memset while another
// bumps its retry count, with no lock between them.
#include <pthread.h>
#include <stdio.h>
#include <string.h>

#include "churn.h"

struct request {
    long id;
    long retries;
    char path[48];
};

static struct request current = {7, 1, "/index.html"};
static unsigned long churned[2];

static void *resetter(void *arg)
{
    churned[0] = churn(1, 1000000);
    memset(&current, 0, sizeof current);
    churned[0] += churn(3, 1000000);
    return arg;
}

static void *retrier(void *arg)
{
    churned[1] = churn(2, 1000000);
    current.retries++;
    churned[1] += churn(4, 1000000);
    return arg;
}

int main(void)
{
    pthread_t threads[2];
    pthread_create(&threads[0], NULL, resetter, NULL);
    pthread_create(&threads[1], NULL, retrier, NULL);
    for (int t = 0; t < 2; t++)
        pthread_join(threads[t], NULL);
    printf("%lu %d\n", (churned[0] + churned[1]) % 7, current.retries >= 0);
    return 0;
}
