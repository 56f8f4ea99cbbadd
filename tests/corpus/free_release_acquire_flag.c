// verdict: race-free
// A record published with a release store and received with an acquire load.
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>

struct record {
    int id;
    double value;
};

static struct record shared_record;
static atomic_int record_ready;

static void *produce(void *arg)
{
    (void)arg;
    shared_record.id = 42;
    shared_record.value = 3.5;
    atomic_store_explicit(&record_ready, 1, memory_order_release);
    return NULL;
}

int main(void)
{
    pthread_t producer;
    pthread_create(&producer, NULL, produce, NULL);
    while (!atomic_load_explicit(&record_ready, memory_order_acquire))
        ;
    printf("record %d: %.1f\n", shared_record.id, shared_record.value);
    pthread_join(producer, NULL);
    return 0;
}
