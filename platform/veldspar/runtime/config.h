// The run's delivery settings, fixed by the framework's main before the
// tool's init and read by every thread afterwards: the options of
// options.inc but those with a text value, which only start-up reads.
#pragma once

#include <cstdint>
#include <string>

#include "options.h"

// An option that is not a setting of the runtime.
struct NotASetting_s {};

template <typename T>
struct SettingOf {
    typedef T type;
};
template <>
struct SettingOf<std::string> {
    typedef NotASetting_s type;
};

struct Config_s {
#define VELDSPAR_OPTION(Type, field, ...) SettingOf<Type>::type field;
#include "options.inc"
#undef VELDSPAR_OPTION
    // Derived from them: --delay-budget as a share, 0 to 1.
    double delayShare;
};

extern Config_s g_config;

// Whether the summary is printed after `reports` race reports.
bool summaryWanted(uint64_t reports);

void applyOptions(const Options_s& options);
