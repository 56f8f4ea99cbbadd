// verdict: race-free
// Bounded producer/consumer queue with one mutex and two condition variables.
#include <pthread.h>
#include <stdio.h>

enum { CAPACITY = 8, ITEMS = 2000, CONSUMERS = 2 };

static int queue[CAPACITY];
// The queued items start at queue_head and wrap around the array; queue_length stays within 0 to
// CAPACITY. Both are touched only under queue_lock.
static int queue_head, queue_length;
static int producing = 1;
static pthread_mutex_t queue_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t not_empty = PTHREAD_COND_INITIALIZER;
static pthread_cond_t not_full = PTHREAD_COND_INITIALIZER;

static void *produce(void *arg)
{
    (void)arg;
    for (int i = 1; i <= ITEMS; i++) {
        pthread_mutex_lock(&queue_lock);
        // Tested in a loop because a wait may return spuriously, and the lock is retaken only
        // after waking.
        while (queue_length == CAPACITY)
            pthread_cond_wait(&not_full, &queue_lock);
        // The first free slot: with head 6 and length 3 the item goes to (6 + 3) % 8 = 1.
        queue[(queue_head + queue_length) % CAPACITY] = i;
        queue_length++;
        pthread_cond_signal(&not_empty);
        pthread_mutex_unlock(&queue_lock);
    }
    pthread_mutex_lock(&queue_lock);
    producing = 0;
    // Both consumers may be asleep, and each has to see producing at 0 to finish; waking just one
    // could leave the other, and main's join, waiting forever.
    pthread_cond_broadcast(&not_empty);
    pthread_mutex_unlock(&queue_lock);
    return NULL;
}

static void *consume(void *arg)
{
    long *sum = arg;
    for (;;) {
        pthread_mutex_lock(&queue_lock);
        while (queue_length == 0 && producing)
            pthread_cond_wait(&not_empty, &queue_lock);
        // An empty queue here means producing is 0 too, so items still queued at the end are
        // consumed first.
        if (queue_length == 0) {
            pthread_mutex_unlock(&queue_lock);
            return NULL;
        }
        int item = queue[queue_head];
        queue_head = (queue_head + 1) % CAPACITY;
        queue_length--;
        pthread_cond_signal(&not_full);
        pthread_mutex_unlock(&queue_lock);
        *sum += item;
    }
}

int main(void)
{
    pthread_t producer, consumers[CONSUMERS];
    long sums[CONSUMERS] = {0};
    pthread_create(&producer, NULL, produce, NULL);
    for (int c = 0; c < CONSUMERS; c++)
        pthread_create(&consumers[c], NULL, consume, &sums[c]);
    pthread_join(producer, NULL);
    for (int c = 0; c < CONSUMERS; c++)
        pthread_join(consumers[c], NULL);
    printf("sum %ld\n", sums[0] + sums[1]);
    return 0;
}
