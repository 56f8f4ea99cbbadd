// The file descriptor the console channels write to. On Linux the kit asks
// the framework (CONSOLE_GetDescriptor, an import like the tool's other
// framework functions), which names a log file there with veldspar's
// --log-file; on Windows the console stays standard output.
#pragma once

#include <unistd.h>

//
// When a write fails, the kit tells the framework (CONSOLE_WriteFailed, a
// weak import: a framework without it keeps the descriptor), which may name
// another descriptor for the rest: whether to write the text again.
#ifdef _WIN32
inline int consoleDescriptor() { return STDOUT_FILENO; }
inline bool consoleWriteFailed(int, int) { return false; }
#else
#include "veldspar.h"

extern "C" __attribute__((weak)) int CONSOLE_WriteFailed(int descriptor, int error);

inline int consoleDescriptor() { return CONSOLE_GetDescriptor(); }
inline bool consoleWriteFailed(int descriptor, int error) {
    return &CONSOLE_WriteFailed != nullptr && CONSOLE_WriteFailed(descriptor, error) != descriptor;
}
#endif
