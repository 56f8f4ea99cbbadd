// verdict: race-free
// The consumer waits for the record under a lock inside a helper that jumps
// back out to where it set the jump up; it reads the record after setjmp's
// second return. The lock orders the reads after the producer's writes.
#include <pthread.h>
#include <setjmp.h>
#include <stdio.h>

#include "churn.h"

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static int ready;
static long record[4];
static unsigned long churned[2];

static void *producer(void *arg)
{
    churned[0] = churn(1, 2000000);
    pthread_mutex_lock(&lock);
    for (int i = 0; i < 4; i++)
        record[i] = i + 1;
    ready = 1;
    pthread_mutex_unlock(&lock);
    churned[0] = churn(churned[0], 30000000);
    return arg;
}

static __attribute__((noinline)) void wait_then_jump(jmp_buf back)
{
    for (int seen = 0; !seen;) {
        pthread_mutex_lock(&lock);
        seen = ready;
        pthread_mutex_unlock(&lock);
    }
    longjmp(back, 1);
}

static void *consumer(void *arg)
{
    jmp_buf back;
    long sum = 0;
    if (setjmp(back) == 0)
        wait_then_jump(back);
    for (int i = 0; i < 4; i++)
        sum += record[i];
    churned[1] = churn(2, 1000000);
    return (void *)sum;
}

int main(void)
{
    pthread_t threads[2];
    pthread_create(&threads[0], NULL, consumer, NULL);
    pthread_create(&threads[1], NULL, producer, NULL);
    void *sum;
    pthread_join(threads[0], &sum);
    pthread_join(threads[1], NULL);
    printf("%ld %lu\n", (long)sum, (churned[0] + churned[1]) % 7);
    return 0;
}
