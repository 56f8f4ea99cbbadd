// Two threads take turns through C11 atomics on plain globals: release
// stores and acquire loads in spin loops, plain moves all, then a plain read
// of what the acquire made visible.
#include <pthread.h>

enum { ROUNDS = 2000 };

static long turn;
static long answer;
static long checksum[2];

static void* follower(void* unused) {
    for (long round = 1; round <= ROUNDS; round++) {
        while (__atomic_load_n(&turn, __ATOMIC_ACQUIRE) != round) {
        }
        checksum[1] += turn;
        __atomic_store_n(&answer, round, __ATOMIC_RELEASE);
    }
    return unused;
}

int main(void) {
    pthread_t thread;
    pthread_create(&thread, NULL, follower, NULL);
    for (long round = 1; round <= ROUNDS; round++) {
        __atomic_store_n(&turn, round, __ATOMIC_RELEASE);
        while (__atomic_load_n(&answer, __ATOMIC_ACQUIRE) != round) {
        }
        checksum[0] += answer;
    }
    pthread_join(thread, NULL);
    return checksum[0] != checksum[1];
}
