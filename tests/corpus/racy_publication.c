// verdict: race  lines: 20 28
// The producer publishes a record through a plain flag; without release and
// acquire the consumer may read the flag while it is being written.
#include <pthread.h>
#include <stdio.h>

struct record {
    int id;
    double value;
};

static struct record shared_record;
static volatile int record_ready;

static void *produce(void *arg)
{
    (void)arg;
    shared_record.id = 42;
    shared_record.value = 3.5;
    record_ready = 1;
    return NULL;
}

int main(void)
{
    pthread_t producer;
    pthread_create(&producer, NULL, produce, NULL);
    while (!record_ready)
        ;
    printf("record %d: %.1f\n", shared_record.id, shared_record.value);
    pthread_join(producer, NULL);
    return 0;
}
