// The descriptors a program gets are its own, run with --log-file: none of
// the low ones is the log, a report (which loads the symbolizer) leaves
// none open; and as a daemon that closes every descriptor above 2 and opens
// its data file, the reports of a race after that do not land in its file.
// Prints what differs and exits 1.
#define _GNU_SOURCE
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include "support.h"

long counter;
long counter_after_closing;
static double deadline;

static void* count(void* unused) {
    while (seconds_now() < deadline) counter++;  // race-line: read write
    return unused;
}

static void* count_after_closing(void* unused) {
    while (seconds_now() < deadline) counter_after_closing++;  // race-line: read write
    return unused;
}

static void race(void* (*counting)(void*)) {
    pthread_t threads[2];
    deadline = seconds_now() + 0.3;
    for (int i = 0; i < 2; ++i) pthread_create(&threads[i], NULL, counting, NULL);
    for (int i = 0; i < 2; ++i) pthread_join(threads[i], NULL);
}

static int failures;

// The descriptors below half the limit (the program's part) that are open,
// as bits, and whether one of them is the log.
static unsigned long long open_descriptors(int* log_among_them) {
    struct rlimit limit;
    getrlimit(RLIMIT_NOFILE, &limit);
    unsigned long long open_ones = 0;
    for (int descriptor = 0; descriptor < 64 && (rlim_t)descriptor < limit.rlim_cur / 2; ++descriptor) {
        char link[64], target[4096] = {0};
        snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
        if (readlink(link, target, sizeof target - 1) < 0) continue;
        open_ones |= 1ull << descriptor;
        const char* base = strrchr(target, '/');
        if (base != NULL && strcmp(base, "/own_descriptors.log") == 0) *log_among_them = 1;
    }
    return open_ones;
}

static void expect(int holds, const char* what) {
    if (holds) return;
    printf("%s\n", what);
    failures++;
}

int main(void) {
    int log_below = 0;
    unsigned long long at_start = open_descriptors(&log_below);
    expect(!log_below, "the log is on one of the program's descriptors");
    race(count);
    expect(open_descriptors(&log_below) == at_start, "a report left descriptors among the program's");

    close_range(3, ~0U, 0);
    const char* data_path = "own_descriptors.data";
    int data = open(data_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    race(count_after_closing);
    const char line[] = "the program's own line\n";
    if (write(data, line, strlen(line)) != (ssize_t)strlen(line)) failures++;
    close(data);
    char read_back[4096] = {0};
    int again = open(data_path, O_RDONLY);
    ssize_t got = read(again, read_back, sizeof read_back - 1);
    close(again);
    expect(got == (ssize_t)strlen(line) && strcmp(read_back, line) == 0,
           "the data file holds more than the program wrote");
    printf("%d failures\n", failures);
    return failures != 0;
}
