// Runs a worker on two threads that start it together.
#pragma once

#include <pthread.h>

static pthread_barrier_t start_together;

static void* started(void* worker) {
    pthread_barrier_wait(&start_together);
    return ((void* (*)(void))worker)();
}

static void run_two_threads(void* (*worker)(void)) {
    pthread_t threads[2];
    pthread_barrier_init(&start_together, NULL, 2);
    for (int i = 0; i < 2; ++i) pthread_create(&threads[i], NULL, started, (void*)worker);
    for (int i = 0; i < 2; ++i) pthread_join(threads[i], NULL);
}
