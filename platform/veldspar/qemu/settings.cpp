/*
 * Turns away options this backend cannot honour and settles the rest in g_settings, filling in the
 * hold range and seed when none were given.
 */
#include "settings.h"

#include <sys/random.h>
#include <time.h>

Options_s g_settings = defaultOptions();
bool g_started = false;

std::string unsupportedOption(const Options_s& options) {
    Options_s defaults = defaultOptions();
    if (options.everyAccess)
        return "--every-access does not apply under QEMU: each chosen write is held, and other accesses "
               "are delivered only when they meet one";
    if (options.flights != defaults.flights)
        return "--flights does not apply under QEMU: a chosen write is held and ends right after, as with "
               "--flights=0";
    return "";
}

void applySettings(const Options_s& options, const std::vector<std::string>& words) {
    g_settings = options;
    bool holdGiven = false;
    // The words are searched because the parsed options do not show whether a default was typed;
    // ten characters cover the name, whatever value follows.
    for (const std::string& word : words) holdGiven = holdGiven || word.compare(0, 10, "--delay-us") == 0;
    if (!holdGiven) g_settings.delayUs = DelayRange_s{2000, 8000};
    if (g_settings.seed.given) return;
    uint64_t seed = 0;
    // Without blocking, getrandom can fail early after boot; the clock then supplies the seed.
    if (getrandom(&seed, sizeof seed, GRND_NONBLOCK) != sizeof seed) {
        timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        seed = static_cast<uint64_t>(now.tv_nsec) * 0x2545f4914f6cdd1dull ^ static_cast<uint64_t>(now.tv_sec);
    }
    g_settings.seed = Optional_s{true, seed};
}
