// Two threads increment one counter under a mutex.
#include <pthread.h>

long counter;
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_barrier_t start;

static void* worker(void* unused) {
    pthread_barrier_wait(&start);
    for (int i = 0; i < 200000; ++i) {
        pthread_mutex_lock(&lock);
        counter++;
        pthread_mutex_unlock(&lock);
    }
    return unused;
}

int main(void) {
    pthread_t threads[2];
    pthread_barrier_init(&start, NULL, 2);
    for (int i = 0; i < 2; ++i) pthread_create(&threads[i], NULL, worker, NULL);
    for (int i = 0; i < 2; ++i) pthread_join(threads[i], NULL);
    return counter != 400000;
}
