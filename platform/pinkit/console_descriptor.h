// The file descriptor the console channels write to. On Linux the kit asks
// the framework (CONSOLE_GetDescriptor, an import like the tool's other
// framework functions), which names a log file there with veldspar's
// --log-file; on Windows the console stays standard output.
#pragma once

#include <unistd.h>

#ifdef _WIN32
inline int consoleDescriptor() { return STDOUT_FILENO; }
#else
#include "veldspar.h"

inline int consoleDescriptor() { return CONSOLE_GetDescriptor(); }
#endif
