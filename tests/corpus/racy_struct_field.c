// verdict: race  lines: 24 24
// The hit count is kept under the lock, but the byte total next to it was
// added later without one.
#include <pthread.h>
#include <stdio.h>

enum { THREADS = 4, REQUESTS = 5000 };

struct cache_stats {
    long hits;
    long bytes_served;
};

static struct cache_stats stats;
static pthread_mutex_t stats_lock = PTHREAD_MUTEX_INITIALIZER;

static void *serve(void *arg)
{
    long id = (long)arg;
    for (long r = 0; r < REQUESTS; r++) {
        pthread_mutex_lock(&stats_lock);
        stats.hits++;
        pthread_mutex_unlock(&stats_lock);
        stats.bytes_served += (r + id) % 512;
    }
    return NULL;
}

int main(void)
{
    pthread_t threads[THREADS];
    for (long t = 0; t < THREADS; t++)
        pthread_create(&threads[t], NULL, serve, (void *)t);
    for (int t = 0; t < THREADS; t++)
        pthread_join(threads[t], NULL);
    printf("hits %ld, bytes %ld\n", stats.hits, stats.bytes_served > 0);
    return 0;
}
