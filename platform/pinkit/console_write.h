// Where the kit's channels put their text: one file per operating system.
#pragma once

#include <cstddef>

// Writes all of data to the POSIX-numbered descriptor fd (STDOUT_FILENO for
// the console): false, with errno set on Linux, when the destination refused
// the rest of it.
bool writeWhole(int fd, const char* data, size_t size);
