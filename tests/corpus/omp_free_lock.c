// verdict: race-free
// Per-bucket OpenMP locks protect a small hash table's chains.
#include <omp.h>
#include <stdio.h>

// Parallel iterations hash 6000 keys into 16 counters, each with its own lock, so threads contend
// only on the same bucket.
enum { BUCKETS = 16, KEYS = 6000 };

static int bucket_sizes[BUCKETS];
static omp_lock_t bucket_locks[BUCKETS];

int main(void)
{
    for (int b = 0; b < BUCKETS; b++)
        omp_init_lock(&bucket_locks[b]);
#pragma omp parallel for
    for (int k = 0; k < KEYS; k++) {
        // The product wraps at 32 bits and the shift keeps its top four, giving 0 to 15 to match
        // BUCKETS; key 1 lands in 9.
        int b = (int)(((unsigned)k * 2654435761u) >> 28);
        omp_set_lock(&bucket_locks[b]);
        bucket_sizes[b]++;
        omp_unset_lock(&bucket_locks[b]);
    }
    int total = 0;
    for (int b = 0; b < BUCKETS; b++) {
        total += bucket_sizes[b];
        omp_destroy_lock(&bucket_locks[b]);
    }
    printf("%d\n", total);
    return 0;
}
