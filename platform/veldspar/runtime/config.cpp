#include "config.h"

#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include "running_threads.h"

Config_s g_config = {true, 0, 0, 1, 0, 0, 0, false, 0, false, -1};

namespace {

uint64_t freshSeed() {
    uint64_t seed = 0;
    if (getrandom(&seed, sizeof seed, GRND_NONBLOCK) == sizeof seed) return seed;
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 20) ^
           static_cast<uint64_t>(getpid());
}

}  // namespace

void applyOptions(const Options_s& options) {
    g_config.everyAccess = options.everyAccess;
    g_config.delayMinUs = options.delayMinUs;
    g_config.delayMaxUs = options.delayMaxUs;
    g_config.delayEvery = options.delayEvery;
    g_config.delayShare = options.delayBudget / 100;
    g_config.flights = options.everyAccess ? 0 : options.flights;
    g_config.seed = options.seedGiven ? options.seed : freshSeed();
    g_config.countAccesses = options.countAccesses;
    g_config.reportsPerRace = options.reportsPerRace;
    g_config.summary = options.summary;
    g_config.errorExitcode = options.errorExitcode;
    if (options.everyAccess) neverCountAlone();
}
