// The command line every workload takes: a positive size, and for some a
// thread count. Bad input ends the program with one line and status 2.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>

inline long positiveArgument(const char* text, const char* what, const char* usage) {
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value <= 0) {
        std::fprintf(stderr, "%s: %s must be a positive integer, got \"%s\"\n", usage, what, text);
        std::exit(2);
    }
    return value;
}

inline void requireArguments(int argc, int count, const char* usage) {
    if (argc != count + 1) {
        std::fprintf(stderr, "usage: %s\n", usage);
        std::exit(2);
    }
}
