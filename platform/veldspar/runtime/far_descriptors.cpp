/*
 * Duplicates a descriptor to a high number and closes the old one, or returns it unchanged on
 * failure.
 */
#include "far_descriptors.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Room below the limit for the few files of ours.
constexpr rlim_t kOwnDescriptors = 32;
constexpr rlim_t kHighest = 1024;

}  // namespace

int moveFarAbove(int descriptor) {
    if (descriptor < 0) return descriptor;
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return descriptor;
    rlim_t top = limit.rlim_cur < kHighest ? limit.rlim_cur : kHighest;
    if (top <= kOwnDescriptors * 2) return descriptor;
    // F_DUPFD_CLOEXEC takes the lowest free number from there up: a limit of 256 starts the search
    // at 224.
    int moved = fcntl(descriptor, F_DUPFD_CLOEXEC, static_cast<int>(top - kOwnDescriptors));
    if (moved < 0) return descriptor;
    close(descriptor);
    return moved;
}
