// verdict: race-free
// Readers look prices up under the read lock; one writer updates them under
// the write lock.
#include <pthread.h>
#include <stdio.h>

// One writer makes 300 single-step price increases while three readers each do 2000 lookups, with
// the lock taken afresh for each access so that the threads can interleave.
enum { READERS = 3, PRODUCTS = 16, LOOKUPS = 2000, UPDATES = 300 };

static int prices[PRODUCTS];
static pthread_rwlock_t prices_lock = PTHREAD_RWLOCK_INITIALIZER;

static void *read_prices(void *arg)
{
    long id = (long)arg;
    long total = 0;
    for (int i = 0; i < LOOKUPS; i++) {
        pthread_rwlock_rdlock(&prices_lock);
        // Adding id starts each reader at a different product.
        total += prices[(i + id) % PRODUCTS];
        pthread_rwlock_unlock(&prices_lock);
    }
    return (void *)total;
}

static void *update_prices(void *arg)
{
    (void)arg;
    for (int u = 0; u < UPDATES; u++) {
        pthread_rwlock_wrlock(&prices_lock);
        prices[u % PRODUCTS] += 1;
        pthread_rwlock_unlock(&prices_lock);
    }
    return NULL;
}

int main(void)
{
    pthread_t readers[READERS], writer;
    pthread_create(&writer, NULL, update_prices, NULL);
    for (long r = 0; r < READERS; r++)
        pthread_create(&readers[r], NULL, read_prices, (void *)r);
    long total = 0;
    for (int r = 0; r < READERS; r++) {
        void *part;
        pthread_join(readers[r], &part);
        total += (long)part;
    }
    pthread_join(writer, NULL);
    // Product 0 is raised at u = 0, 16, up to 288, so 19 is printed. The readers' total varies
    // with timing, so only its sign is shown.
    printf("price 0: %d (%d)\n", prices[0], total >= 0);
    return 0;
}
