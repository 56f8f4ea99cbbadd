// verdict: race  lines: 23 23
// Lookups take the read lock, but a lookup also bumps the entry's use count,
// which is a write that other readers run concurrently.
#include <pthread.h>
#include <stdio.h>

enum { THREADS = 4, ENTRIES = 8, LOOKUPS = 3000 };

struct entry {
    int key;
    int uses;
};

static struct entry entries[ENTRIES];
static pthread_rwlock_t table_lock = PTHREAD_RWLOCK_INITIALIZER;

static int lookup(int key)
{
    int found = -1;
    pthread_rwlock_rdlock(&table_lock);
    for (int i = 0; i < ENTRIES; i++) {
        if (entries[i].key == key) {
            entries[i].uses++;
            found = i;
        }
    }
    pthread_rwlock_unlock(&table_lock);
    return found;
}

static void *client(void *arg)
{
    long id = (long)arg;
    long found = 0;
    for (int i = 0; i < LOOKUPS; i++)
        found += lookup((int)((i + id) % ENTRIES)) >= 0;
    return (void *)found;
}

int main(void)
{
    for (int i = 0; i < ENTRIES; i++)
        entries[i].key = i;
    pthread_t threads[THREADS];
    for (long t = 0; t < THREADS; t++)
        pthread_create(&threads[t], NULL, client, (void *)t);
    for (int t = 0; t < THREADS; t++)
        pthread_join(threads[t], NULL);
    printf("uses of 0: %d\n", entries[0].uses);
    return 0;
}
