// verdict: race  lines: 17 17
// A heap object's reference count is changed with plain increments and
// decrements from several threads.
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>

enum { THREADS = 4, BORROWS = 3000 };

struct buffer {
    int refs;
    char data[64];
};

static void buffer_retain(struct buffer *b)
{
    b->refs++;
}

static void buffer_release(struct buffer *b)
{
    b->refs--;
}

static void *borrow(void *arg)
{
    struct buffer *b = arg;
    long checksum = 0;
    for (int i = 0; i < BORROWS; i++) {
        buffer_retain(b);
        checksum += b->data[i % 64];
        buffer_release(b);
    }
    return (void *)checksum;
}

int main(void)
{
    struct buffer *b = calloc(1, sizeof *b);
    b->refs = 1;
    pthread_t threads[THREADS];
    for (int t = 0; t < THREADS; t++)
        pthread_create(&threads[t], NULL, borrow, b);
    for (int t = 0; t < THREADS; t++)
        pthread_join(threads[t], NULL);
    printf("refs: %d\n", b->refs);
    free(b);
    return 0;
}
