// The file descriptor the console channels write to: standard output, unless
// on Linux the framework names another before the tool's init (veldspar's
// --log-file), finding the setter in the tool module by name. On Windows the
// console stays standard output.
#pragma once

#ifdef _WIN32
#include <unistd.h>

inline int consoleDescriptor() { return STDOUT_FILENO; }
#else
int consoleDescriptor();

extern "C" __attribute__((visibility("default"))) void KitSetConsoleDescriptor(int descriptor);
#endif
