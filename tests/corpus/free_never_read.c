// verdict: race-free
// The reader takes the shared value only when a condition holds, and it never
// does: an optimiser that loads the value unconditionally and selects would
// make an access the program never makes.
#include <pthread.h>
#include <stdio.h>

static long shared_value;
static int use_shared;

static void *writer(void *arg)
{
    for (long i = 0; i < 2000000; i++)
        shared_value = i;
    return arg;
}

static void *reader(void *arg)
{
    long sum = 0;
    for (long i = 0; i < 2000000; i++)
        sum += use_shared ? shared_value : i;
    return (void *)sum;
}

int main(int argc, char **argv)
{
    (void)argv;
    use_shared = argc > 5;
    pthread_t threads[2];
    pthread_create(&threads[0], NULL, writer, NULL);
    pthread_create(&threads[1], NULL, reader, NULL);
    void *sum;
    pthread_join(threads[0], NULL);
    pthread_join(threads[1], &sum);
    printf("%ld\n", (long)sum % 1000);
    return 0;
}
