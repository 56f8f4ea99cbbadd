// verdict: race  lines: 19 27
// The creator fills in the thread's configuration after starting it.
#include <pthread.h>
#include <stdio.h>

struct worker_config {
    int verbose;
    int limit;
};

static struct worker_config config;

static void *work(void *arg)
{
    (void)arg;
    long done = 0;
    for (int i = 0; i < 100; i++)
        done += i;
    return (void *)(done + config.limit);
}

int main(void)
{
    pthread_t worker;
    config.verbose = 1;
    pthread_create(&worker, NULL, work, NULL);
    config.limit = 10;
    void *result;
    pthread_join(worker, &result);
    printf("result %ld\n", (long)result);
    return 0;
}
