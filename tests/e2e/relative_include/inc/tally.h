// The racing code lives in a header found through a relative include path,
// so its debug information names it relative to the compile directory.
#include <time.h>

static double seconds_now(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

static void tally_for(long* total, double seconds) {
    double deadline = seconds_now() + seconds;
    while (seconds_now() < deadline) ++*total;  // race-line: read write
}
