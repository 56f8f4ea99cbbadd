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

// Where an instruction is, by its frame description: the innermost inlined
// function's file and line, and whether that function is the standard
// library's atomic code (std::atomic<T>::load, std::__atomic_base<T>::store,
// libc++'s std::__1::__cxx_atomic_impl...): a relaxed, acquire or release
// atomic access is a plain move that only the debug information tells from
// another, wherever the object lives.
struct Source_s {
    Location_s location;
    bool atomicCode;
};

const Source_s& sourceOf(const GuestInstruction_s& instruction);

inline const Location_s& locationOf(const GuestInstruction_s& instruction) {
    return sourceOf(instruction).location;
}
