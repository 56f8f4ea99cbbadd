// verdict: race-free
// The C library calls our callback once per loaded module with its loader
// lock held; two threads count modules through it into one shared total.
// The callback returns into code we did not build, which releases the lock
// (glibc holds its loader lock around the callbacks; ThreadSanitizer does not
// know that lock).
#define _GNU_SOURCE
#include <link.h>
#include <pthread.h>
#include <stdio.h>

static long modules_seen;
static unsigned long churned[2];

static int count_module(struct dl_phdr_info *info, size_t size, void *data)
{
    (void)info;
    (void)size;
    (void)data;
    modules_seen++;
    return 0;
}

static void *counter(void *arg)
{
    long slot = (long)arg;
    unsigned long seed = (unsigned long)slot + 1;
    for (int round = 0; round < 20; round++) {
        dl_iterate_phdr(count_module, NULL);
        // Work with no synchronisation in it between two rounds.
        for (long i = 0; i < 1000000; i++)
            seed = seed * 6364136223846793005ul + 1442695040888963407ul;
    }
    churned[slot] = seed;
    return NULL;
}

int main(void)
{
    pthread_t threads[2];
    for (long t = 0; t < 2; t++)
        pthread_create(&threads[t], NULL, counter, (void *)t);
    for (int t = 0; t < 2; t++)
        pthread_join(threads[t], NULL);
    printf("%d %lu\n", modules_seen > 0, (churned[0] + churned[1]) % 1000);
    return 0;
}
