// verdict: race  lines: 21 32
// A single-producer single-consumer ring whose indices are volatile ints:
// fine on paper for x86, still a data race on head and tail.
#include <pthread.h>
#include <sched.h>
#include <stdio.h>

enum { CAPACITY = 16, ITEMS = 200 };

static int ring[CAPACITY];
static volatile unsigned head;
static volatile unsigned tail;

static void *produce(void *arg)
{
    (void)arg;
    for (int i = 0; i < ITEMS; i++) {
        while (head - tail == CAPACITY)
            sched_yield();
        ring[head % CAPACITY] = i;
        head = head + 1;
    }
    return NULL;
}

int main(void)
{
    pthread_t producer;
    pthread_create(&producer, NULL, produce, NULL);
    long sum = 0;
    for (int i = 0; i < ITEMS; i++) {
        while (tail == head)
            sched_yield();
        sum += ring[tail % CAPACITY];
        tail = tail + 1;
    }
    pthread_join(producer, NULL);
    printf("sum %ld\n", sum);
    return 0;
}
