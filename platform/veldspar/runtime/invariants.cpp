/*
 * Turns a failed claim into one line on standard error, then aborts the process.
 */
#include "invariants.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

// Async-signal-safe: a claim may fail anywhere, a signal handler included.
void invariantBroken(const char* claim, const char* file, int line) {
    char text[512];
    int length =
        std::snprintf(text, sizeof text, "veldspar: invariant broken at %s:%d: %s\n", file, line, claim);
    // snprintf returns the untruncated length, so a longer message is written as its first 511
    // characters.
    if (length > 0) {
        ssize_t ignored =
            write(STDERR_FILENO, text, static_cast<size_t>(length) < sizeof text ? length : sizeof text - 1);
        (void)ignored;
    }
    abort();
}
