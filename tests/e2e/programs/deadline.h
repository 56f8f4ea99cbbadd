/* A fixed wall-clock burst for the test programs' threads, so that they
 * overlap many times natively and under a slow detector alike. */
#ifndef E2E_PROGRAMS_DEADLINE_H
#define E2E_PROGRAMS_DEADLINE_H

#include <time.h>

static struct timespec deadline;

static void start_burst(long milliseconds)
{
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    long nanoseconds = deadline.tv_nsec + milliseconds * 1000 * 1000;
    deadline.tv_sec += nanoseconds / (1000 * 1000 * 1000);
    deadline.tv_nsec = nanoseconds % (1000 * 1000 * 1000);
}

static int before_deadline(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec < deadline.tv_sec ||
           (now.tv_sec == deadline.tv_sec && now.tv_nsec < deadline.tv_nsec);
}

#endif
