// Two threads increment one counter under a mutex.
#include "two_threads.h"

long counter;
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;

static void* worker(void) {
    for (int i = 0; i < 200000; ++i) {
        pthread_mutex_lock(&lock);
        counter++;
        pthread_mutex_unlock(&lock);
    }
    return NULL;
}

int main(void) {
    run_two_threads(worker);
    return counter != 400000;
}
