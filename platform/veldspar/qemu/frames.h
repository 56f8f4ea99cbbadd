// Frame descriptions come from the runtime's symbolizer,
// libveldspar-symbols.so beside the plug-in, so that a frame, a source line
// and an allocation site read as they do for a rebuilt program. The host's
// /proc/self/maps lists the guest's files at the guest's addresses, which
// is what the symbolizer reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "instructions.h"
#include "veldspar.h"

// Loads the symbolizer once, at start-up; without it frames go without names
// after one line saying so.
void loadSymbolizer(const std::string& libDirectory);

void describeFrames(const std::vector<uint64_t>& addresses, std::vector<std::string>& descriptions);

// The instruction's file and line, the innermost inlined function's place.
const Location_s& locationOf(const GuestInstruction_s& instruction);
