// Whether an instrumented program finds the runtime by itself: in the
// directories of its RPATH or RUNPATH ($ORIGIN expanded), of
// LD_LIBRARY_PATH or of the system's library path.
#pragma once

#include <string>

bool programFindsRuntime(const std::string& path);
