// verdict: race  lines: 21 29
// Two threads set different bit-fields of one flags word; each store
// rewrites the whole storage unit, so the fields share one memory location.
#include <pthread.h>
#include <stdio.h>

enum { ROUNDS = 3000 };

struct connection_flags {
    unsigned readable : 1;
    unsigned writable : 1;
    unsigned error_count : 6;
};

static struct connection_flags flags;

static void *poll_reads(void *arg)
{
    (void)arg;
    for (int r = 0; r < ROUNDS; r++)
        flags.readable = r & 1;
    return NULL;
}

static void *poll_writes(void *arg)
{
    (void)arg;
    for (int r = 0; r < ROUNDS; r++)
        flags.writable = (r >> 1) & 1;
    return NULL;
}

int main(void)
{
    pthread_t reader, writer;
    pthread_create(&reader, NULL, poll_reads, NULL);
    pthread_create(&writer, NULL, poll_writes, NULL);
    pthread_join(reader, NULL);
    pthread_join(writer, NULL);
    printf("flags %u %u\n", flags.readable, flags.writable);
    return 0;
}
