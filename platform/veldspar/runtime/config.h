// The run's delivery settings, fixed by the framework's main before the
// tool's init and read by every thread afterwards.
#pragma once

#include <cstdint>

#include "options.h"

struct Config_s {
    bool everyAccess;
    uint32_t delayMinUs;
    uint32_t delayMaxUs;
    uint32_t delayEvery;
    double delayShare;  // of a thread's time, 0 to 1
    uint32_t flights;
    uint64_t seed;
    bool countAccesses;
    uint32_t reportsPerRace;  // 0: every meeting is delivered
    bool summary;
    int errorExitcode;  // -1: the program's own status
};

extern Config_s g_config;

void applyOptions(const Options_s& options);
