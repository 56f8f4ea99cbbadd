// The run's options as the backend applies them, fixed before the tool's
// init and read by every thread afterwards.
#pragma once

#include <string>

#include "options.h"

extern Options_s g_settings;
extern bool g_started;  // the tool's init has run: accesses are delivered

// The one-line reason the options cannot apply to this backend, or "".
std::string unsupportedOption(const Options_s& options);

// g_settings from `options`, with a seed drawn when none was given.
void applySettings(const Options_s& options);
