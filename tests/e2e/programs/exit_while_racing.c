// main returns while detached threads still race and are reported: exit must
// neither crash nor hang.
#include <pthread.h>
#include <sched.h>
#include <stdio.h>

long racy;
int progress;

static void* racer(void* unused) {
    for (long i = 1;; ++i) {
        racy++;
        if (i % 256 == 0) __atomic_fetch_add(&progress, 1, __ATOMIC_RELEASE);
    }
    return unused;
}

int main(void) {
    for (int i = 0; i < 8; ++i) {
        pthread_t thread;
        pthread_create(&thread, NULL, racer, NULL);
        pthread_detach(thread);
    }
    while (__atomic_load_n(&progress, __ATOMIC_ACQUIRE) < 64) sched_yield();
    printf("exiting\n");
    return 0;
}
