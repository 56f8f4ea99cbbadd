// A timer's handler jumps back to the top of each thread's compute loop every
// 20 us, wherever the thread is: in a lock of the program, in the runtime
// reporting the threads' race, in the tool. The threads keep their progress
// in a counter under a lock, so the program ends after a fixed amount of work
// however often it is thrown back; natively in under a second.
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <stdio.h>
#include <sys/time.h>

enum { THREADS = 4, ROUNDS = 5000000 };

long counter;
static long rounds_done;
static pthread_mutex_t progress = PTHREAD_MUTEX_INITIALIZER;
static __thread sigjmp_buf top;
static __thread volatile sig_atomic_t jumps_armed;
// Each thread's own count, which its handler keeps: one thread's accesses,
// interrupted or not, never race.
static volatile long jumps[THREADS];
static __thread long slot;

static void on_timer(int signal) {
    if (!jumps_armed) return;
    jumps[slot]++;
    siglongjmp(top, signal);
}

static __attribute__((noinline)) long compute(long seed) {
    for (int i = 0; i < 50; ++i) seed = seed * 6364136223846793005l + 1442695040888963407l;
    return seed;
}

static void* worker(void* index) {
    slot = (long)index;
    long seed = 1;
    sigsetjmp(top, 1);
    jumps_armed = 1;
    for (;;) {
        seed = compute(seed);
        counter++;  // race-line: read write
        // A jump out of a locked section would leave the program's lock held.
        jumps_armed = 0;
        pthread_mutex_lock(&progress);
        int finished = ++rounds_done >= ROUNDS;
        pthread_mutex_unlock(&progress);
        jumps_armed = 1;
        if (finished) break;
    }
    jumps_armed = 0;
    return (void*)seed;
}

int main(void) {
    struct sigaction action = {0};
    action.sa_handler = on_timer;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, NULL);
    struct itimerval every = {{0, 20}, {0, 20}};
    setitimer(ITIMER_REAL, &every, NULL);
    pthread_t threads[THREADS];
    for (long t = 0; t < THREADS; ++t) pthread_create(&threads[t], NULL, worker, (void*)t);
    // The workers take every tick.
    sigset_t timer;
    sigemptyset(&timer);
    sigaddset(&timer, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &timer, NULL);
    long thrown = 0;
    for (int t = 0; t < THREADS; ++t) {
        pthread_join(threads[t], NULL);
        thrown += jumps[t];
    }
    struct itimerval off = {{0, 0}, {0, 0}};
    setitimer(ITIMER_REAL, &off, NULL);
    printf("finished %s, thrown back %s\n", rounds_done >= ROUNDS ? "yes" : "no", thrown > 0 ? "yes" : "no");
    return 0;
}
