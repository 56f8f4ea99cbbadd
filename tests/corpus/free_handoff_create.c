// verdict: race-free
// The parent fills the job and then starts the thread that rewrites it:
// creating a thread orders everything before it.
#include <pthread.h>
#include <stdio.h>

static long job[4];

static void *worker(void *arg)
{
    for (int i = 0; i < 4; i++)
        job[i] *= 10;
    return arg;
}

int main(void)
{
    for (int i = 0; i < 4; i++)
        job[i] = i + 1;
    pthread_t thread;
    pthread_create(&thread, NULL, worker, NULL);
    // Work with no synchronisation in it, while the worker runs.
    unsigned long seed = 1;
    for (long i = 0; i < 30000000; i++)
        seed = seed * 6364136223846793005ul + 1442695040888963407ul;
    pthread_join(thread, NULL);
    printf("%ld %ld %lu\n", job[0], job[3], seed % 1000);
    return 0;
}
