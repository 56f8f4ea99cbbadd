// verdict: race-free
// One thread writes a block and frees it; the other allocates until it gets
// the same block back and writes it. Freeing a block orders it before the
// allocation that returns it again. One arena, so that the block can come
// back to the other thread.
#include <malloc.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>

enum { BLOCK = 4000 };

static _Atomic(long *) announced;
static atomic_int freed;

static void *writer(void *arg)
{
    long *block = malloc(BLOCK);
    atomic_store(&announced, block);
    for (int i = 0; i < 4; i++)
        block[i] = i + 1;
    free(block);
    // Work with no synchronisation in it, after the free.
    unsigned long seed = 1;
    for (long i = 0; i < 30000000; i++)
        seed = seed * 6364136223846793005ul + 1442695040888963407ul;
    atomic_store(&freed, 1);
    return (void *)(seed % 1000);
}

static void *reuser(void *arg)
{
    long *wanted;
    while ((wanted = atomic_load(&announced)) == NULL) {
    }
    long reused = 0;
    for (int attempt = 0; attempt < 1000000 && !reused; attempt++) {
        long *block = malloc(BLOCK);
        if (block == wanted) {
            for (int i = 0; i < 4; i++)
                block[i] = 10 * i;
            reused = 1;
        }
        free(block);
        if (atomic_load(&freed))
            break;
    }
    return (void *)reused;
}

int main(void)
{
    mallopt(M_ARENA_MAX, 1);
    pthread_t threads[2];
    pthread_create(&threads[0], NULL, reuser, NULL);
    pthread_create(&threads[1], NULL, writer, NULL);
    void *results[2];
    for (int t = 0; t < 2; t++)
        pthread_join(threads[t], &results[t]);
    printf("%ld %ld\n", (long)results[0], (long)results[1]);
    return 0;
}
