// The shape of the hand-off programs: the producer fills the record, hands it
// off with release_record() and then works on without synchronising; the
// consumer takes it with acquire_record() and rewrites it. A write of the
// producer's still in flight at the hand-off would meet the consumer's.
// The including program defines set_up(), release_record() and
// acquire_record(), each called directly, so that only the synchronisation
// inside them orders the two threads.
#include <pthread.h>
#include <stdio.h>

#include "churn.h"

static long record[4];

static void set_up(void);
static void release_record(void);
static void acquire_record(void);

static void *producer(void *arg)
{
    for (int i = 0; i < 4; i++)
        record[i] = i + 1;
    release_record();
    return (void *)churn((unsigned long)arg, 30000000);
}

static void *consumer(void *arg)
{
    acquire_record();
    for (int i = 0; i < 4; i++)
        record[i] *= 10;
    return arg;
}

int main(void)
{
    set_up();
    pthread_t threads[2];
    pthread_create(&threads[0], NULL, consumer, NULL);
    pthread_create(&threads[1], NULL, producer, (void *)1);
    void *results[2];
    for (int t = 0; t < 2; t++)
        pthread_join(threads[t], &results[t]);
    printf("%ld %ld %lu\n", record[0], record[3], (unsigned long)results[1] % 1000);
    return 0;
}
