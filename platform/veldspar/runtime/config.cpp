/*
 * Holds the run's settings and fills them from the parsed options. applyOptions first copies each
 * option through the setting overloads, which drop text values, then adjusts the copies, so the
 * adjustments must stay after the include.
 */
#include "config.h"

#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include "openmp_tools.h"
#include "running_threads.h"

namespace {

// Until the options are applied nothing is chosen or held.
constexpr Config_s settingsBeforeStart() {
    Config_s config{};
    config.everyAccess = true;
    config.delayEvery = 1;
    return config;
}

// GRND_NONBLOCK makes getrandom fail rather than wait for an uninitialised entropy pool; the clock
// and process id are then mixed instead.
uint64_t freshSeed() {
    uint64_t seed = 0;
    if (getrandom(&seed, sizeof seed, GRND_NONBLOCK) == sizeof seed) return seed;
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 20) ^
           static_cast<uint64_t>(getpid());
}

template <typename T>
void setting(T& setting, const T& option) {
    setting = option;
}
void setting(NotASetting_s&, const std::string&) {}

}  // namespace

Config_s g_config = settingsBeforeStart();

bool summaryWanted(uint64_t reports) {
    return g_config.summary == Summary::yes || (g_config.summary == Summary::automatic && reports > 0);
}

void applyOptions(const Options_s& options) {
#define VELDSPAR_OPTION(Type, field, ...) setting(g_config.field, options.field);
#include "options.inc"
#undef VELDSPAR_OPTION
    g_config.delayShare = options.delayBudget / 100;
    if (options.everyAccess || openmpMayRunOthersCode()) g_config.flights = 0;
    // A seed from the options is kept, even 0; a drawn one is marked as given.
    if (!options.seed.given) g_config.seed = Optional_s{true, freshSeed()};
    if (options.everyAccess) neverCountAlone();
}
