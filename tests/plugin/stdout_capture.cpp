/*
 * Swaps descriptor 1 itself, so output written past stdio, by any library in the process, is
 * captured too.
 */
#include "stdout_capture.h"

#include <cstdio>
#include <stdexcept>
#include <sys/mman.h>
#include <unistd.h>

std::string captureStdout(const std::function<void()>& action) {
    // Text buffered earlier must leave now, or it would end up in the capture.
    fflush(stdout);
    int capture = memfd_create("captured-stdout", 0);
    int saved = dup(STDOUT_FILENO);
    if (capture < 0 || saved < 0 || dup2(capture, STDOUT_FILENO) < 0)
        throw std::runtime_error("cannot redirect standard output");
    try {
        action();
    } catch (...) {
        dup2(saved, STDOUT_FILENO);
        close(saved);
        close(capture);
        throw;
    }
    // Flushed before descriptor 1 is restored, or buffered text would miss the capture.
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::string text;
    char buffer[65536];
    ssize_t got;
    // Both descriptors share one file offset, which the writes left at the end.
    lseek(capture, 0, SEEK_SET);
    while ((got = read(capture, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
    close(capture);
    return text;
}
