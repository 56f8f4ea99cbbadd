// The run's options as the backend applies them, fixed before the tool's
// init and read by every thread afterwards.
#pragma once

#include <string>
#include <vector>

#include "options.h"

extern Options_s g_settings;
extern bool g_started;  // the tool's init has run: accesses are delivered

// The one-line reason the options cannot apply to this backend, or "".
std::string unsupportedOption(const Options_s& options);

// g_settings from `options` (parsed from `words`), with a seed drawn when
// none was given, and holds of 2000 to 8000 us when --delay-us was not
// given: under QEMU a thread takes some times longer to reach the access
// that meets a held write (on the race corpus built by gcc -O2, 22 of 36
// runs of 12 racy programs that 500:2000 found in 17; 4000:16000 in 21).
void applySettings(const Options_s& options, const std::vector<std::string>& words);
