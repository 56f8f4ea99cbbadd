// verdict: race-free
// Many threads read a table that nobody writes after the threads start.
#include <pthread.h>
#include <stdio.h>

// Main builds a sorted table before starting four threads, which binary-search it for generated
// keys and return their hit counts through the join.
enum { THREADS = 4, WORDS = 512, QUERIES = 4000 };

static unsigned dictionary[WORDS];

static void *query(void *arg)
{
    unsigned key = (unsigned)(long)arg;
    long found = 0;
    for (int q = 0; q < QUERIES; q++) {
        key = key * 1103515245u + 12345u;
        int lo = 0, hi = WORDS - 1;
        // The range is 0 to 1535 while the table holds only multiples of 3, so 6 is found at index
        // 2 and 7 is a miss.
        unsigned wanted = key % (WORDS * 3);
        while (lo <= hi) {
            int mid = (lo + hi) / 2;
            if (dictionary[mid] == wanted) {
                found++;
                break;
            }
            if (dictionary[mid] < wanted)
                lo = mid + 1;
            else
                hi = mid - 1;
        }
    }
    return (void *)found;
}

int main(void)
{
    // Ascending values are what the binary search relies on.
    for (int i = 0; i < WORDS; i++)
        dictionary[i] = (unsigned)i * 3;
    pthread_t threads[THREADS];
    for (long t = 0; t < THREADS; t++)
        pthread_create(&threads[t], NULL, query, (void *)(t + 1));
    long found = 0;
    for (int t = 0; t < THREADS; t++) {
        void *part;
        pthread_join(threads[t], &part);
        found += (long)part;
    }
    printf("found %ld\n", found);
    return 0;
}
