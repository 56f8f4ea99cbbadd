// Two threads increment one counter with lock-prefixed adds only, and read it
// with plain loads meanwhile.
#include <pthread.h>

long counter;
static pthread_barrier_t start;

static void* worker(void* unused) {
    pthread_barrier_wait(&start);
    long seen = 0;
    for (int i = 0; i < 500000; ++i) {
        __atomic_fetch_add(&counter, 1, __ATOMIC_RELAXED);
        seen += __atomic_load_n(&counter, __ATOMIC_RELAXED);
    }
    return (void*)(seen == 0);
}

int main(void) {
    pthread_t threads[2];
    pthread_barrier_init(&start, NULL, 2);
    for (int i = 0; i < 2; ++i) pthread_create(&threads[i], NULL, worker, NULL);
    for (int i = 0; i < 2; ++i) pthread_join(threads[i], NULL);
    return counter != 1000000;
}
