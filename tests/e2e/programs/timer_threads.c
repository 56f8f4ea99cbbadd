// A SIGEV_THREAD timer's notifications race with main on an array, in loops
// without calls: the threads glibc starts for the notifications count as
// running (never one alone while main runs), so those loops run checked and
// the race is found.
#include <signal.h>
#include <time.h>

#include "support.h"

long cells[256];
static _Atomic double deadline;  // read by the notifications: no part of the race under test
static int notified;
static int seen_alone;

static void count_in_notification(union sigval unused) {
    (void)unused;
    __atomic_fetch_add(&notified, 1, __ATOMIC_RELAXED);
    // main runs its loop until the deadline.
    if (seconds_now() < deadline && counted_alone()) __atomic_store_n(&seen_alone, 1, __ATOMIC_RELAXED);
    double until = seconds_now() + 0.01;
    while (seconds_now() < until) ADD_WITHOUT_CALLS(cells, 10000);  // race-line: read write
}

int main(void) {
    struct sigevent event = {0};
    event.sigev_notify = SIGEV_THREAD;
    event.sigev_notify_function = count_in_notification;
    timer_t timer;
    if (timer_create(CLOCK_MONOTONIC, &event, &timer) != 0) return 2;
    struct itimerspec every_20ms = {{0, 20000000}, {0, 20000000}};
    timer_settime(timer, 0, &every_20ms, NULL);
    deadline = seconds_now() + 0.3;
    while (seconds_now() < deadline) ADD_WITHOUT_CALLS(cells, 10000);  // race-line: read write
    timer_delete(timer);
    if (__atomic_load_n(&seen_alone, __ATOMIC_RELAXED)) printf("a notification ran counted alone\n");
    return __atomic_load_n(&notified, __ATOMIC_RELAXED) == 0 || __atomic_load_n(&seen_alone, __ATOMIC_RELAXED);
}
