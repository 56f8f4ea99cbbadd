// verdict: race  lines: 20 31
// A single-producer single-consumer ring whose indices are volatile ints:
// fine on paper for x86, still a data race on head and tail.
#include <pthread.h>
#include <stdio.h>

enum { CAPACITY = 64, ITEMS = 5000 };

static int ring[CAPACITY];
static volatile unsigned head;
static volatile unsigned tail;

static void *produce(void *arg)
{
    (void)arg;
    for (int i = 0; i < ITEMS; i++) {
        while (head - tail == CAPACITY)
            ;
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
            ;
        sum += ring[tail % CAPACITY];
        tail = tail + 1;
    }
    pthread_join(producer, NULL);
    printf("sum %ld\n", sum);
    return 0;
}
