// verdict: race-free
// Lazy initialisation of a lookup table through pthread_once.
#include <pthread.h>
#include <stdio.h>

// Four threads ask for the table, pthread_once lets one build it while the others wait, and each
// returns its bit total through its exit value for main to add up.
enum { THREADS = 4, ENTRIES = 256 };

static unsigned char popcount_table[ENTRIES];
static pthread_once_t table_once = PTHREAD_ONCE_INIT;

static void build_table(void)
{
    // Ascending order matters, as entry i needs entry i / 2: for 5, 1 + entry 2 (1) gives 2.
    for (int i = 0; i < ENTRIES; i++)
        popcount_table[i] = (unsigned char)((i & 1) + popcount_table[i / 2]);
}

static void *count_bits(void *arg)
{
    unsigned seed = (unsigned)(long)arg;
    pthread_once(&table_once, build_table);
    long bits = 0;
    for (unsigned i = 0; i < 2000; i++)
        bits += popcount_table[(seed + i * 7) & 0xff];
    return (void *)bits;
}

int main(void)
{
    pthread_t threads[THREADS];
    for (long t = 0; t < THREADS; t++)
        pthread_create(&threads[t], NULL, count_bits, (void *)t);
    long bits = 0;
    for (int t = 0; t < THREADS; t++) {
        void *part;
        pthread_join(threads[t], &part);
        bits += (long)part;
    }
    printf("bits %ld\n", bits);
    return 0;
}
