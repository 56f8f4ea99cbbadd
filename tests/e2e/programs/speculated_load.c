/* speculated_load: a writer keeps writing `shared`; a reader reads it only
 * when `wanted` says so, and it never does.
 * Verdict: race-free. Optimised without care, `wanted ? shared : 0` becomes an
 * unconditional load of `shared` and a select: an access the program never
 * makes, which must not be reported. */
#include <pthread.h>
#include <stdio.h>

#include "deadline.h"

int shared;
volatile int wanted; /* stays 0 */
static int shared_if_wanted(void)
{
    return wanted ? shared : 0;
}

static void* read_if_wanted(void* sum)
{
    while (before_deadline())
        *(long*)sum += shared_if_wanted();
    return NULL;
}

static void* write_shared(void* arg)
{
    while (before_deadline())
        shared++;
    return arg;
}

int main(void)
{
    start_burst(300);
    long sum = 0;
    pthread_t reader, writer;
    pthread_create(&reader, NULL, read_if_wanted, &sum);
    pthread_create(&writer, NULL, write_shared, NULL);
    pthread_join(reader, NULL);
    pthread_join(writer, NULL);
    printf("the reader read %ld\n", sum);
    return 0;
}
