/* struct_field: request handlers update a global statistics record; a monitor
 * thread samples it.
 * Verdict: racy. `totals.requests` is only touched under `totals_lock`, but
 * `totals.bytes` (offset 8) is updated and sampled outside it: handlers race with
 * each other and with the monitor, and a report names "struct stats totals.bytes".
 * Each thread runs for a fixed wall-clock burst so the threads overlap often
 * even under a slow detector. (Checking the clock on every request also keeps
 * the compiler from moving the racing loads out of their loops.)
 * A "race-line" comment marks each racing access and says what it does there. */
#include <pthread.h>
#include <stdio.h>
#include <time.h>

#define HANDLERS 3

struct stats {
    long requests;
    long bytes;
    long errors;
};

struct stats totals;
pthread_mutex_t totals_lock = PTHREAD_MUTEX_INITIALIZER;
struct timespec deadline;

static int before_deadline(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec < deadline.tv_sec ||
           (now.tv_sec == deadline.tv_sec && now.tv_nsec < deadline.tv_nsec);
}

static long response_size(long request)
{
    return 200 + (request * 7919) % 1800;
}

static void *handle_requests(void *arg)
{
    long served = 0;
    (void)arg;
    while (before_deadline()) {
        pthread_mutex_lock(&totals_lock);
        totals.requests++;
        pthread_mutex_unlock(&totals_lock);
        totals.bytes += response_size(served++); /* race-line: read write */
    }
    return NULL;
}

static void *monitor(void *arg)
{
    long samples = 0, largest = 0;
    (void)arg;
    while (before_deadline()) {
        long bytes = totals.bytes; /* race-line: read */
        if (bytes > largest)
            largest = bytes;
        samples++;
    }
    printf("monitor took %ld samples, largest %ld bytes\n", samples, largest);
    return NULL;
}

int main(void)
{
    pthread_t handlers[HANDLERS], sampler;
    int i;

    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_nsec += 300 * 1000 * 1000;
    if (deadline.tv_nsec >= 1000 * 1000 * 1000) {
        deadline.tv_sec++;
        deadline.tv_nsec -= 1000 * 1000 * 1000;
    }
    pthread_create(&sampler, NULL, monitor, NULL);
    for (i = 0; i < HANDLERS; i++)
        pthread_create(&handlers[i], NULL, handle_requests, NULL);
    for (i = 0; i < HANDLERS; i++)
        pthread_join(handlers[i], NULL);
    pthread_join(sampler, NULL);
    printf("%ld requests, %ld bytes\n", totals.requests, totals.bytes);
    return 0;
}
