// verdict: race-free
// Two threads take turns through a pair of atomics. Each waits with an
// acquire load for the other's release store, and then reads the same
// variable plainly: the acquire orders that plain read after the store. The
// creator sets both plainly before it starts the thread and reads them
// plainly after joining it.
#include <pthread.h>
#include <stdio.h>

enum { ROUNDS = 3000 };

static long turn;
static long answer;
static long checksum[2];

static void *follower(void *arg)
{
    for (long round = 1; round <= ROUNDS; round++) {
        while (__atomic_load_n(&turn, __ATOMIC_ACQUIRE) != round)
            ;
        checksum[1] += turn;
        __atomic_store_n(&answer, round, __ATOMIC_RELEASE);
    }
    return arg;
}

int main(void)
{
    turn = 0;
    answer = 0;
    pthread_t thread;
    pthread_create(&thread, NULL, follower, NULL);
    for (long round = 1; round <= ROUNDS; round++) {
        __atomic_store_n(&turn, round, __ATOMIC_RELEASE);
        while (__atomic_load_n(&answer, __ATOMIC_ACQUIRE) != round)
            ;
        checksum[0] += answer;
    }
    pthread_join(thread, NULL);
    printf("%ld %ld %ld %ld\n", turn, answer, checksum[0], checksum[1]);
    return 0;
}
