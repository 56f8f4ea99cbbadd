// Where the kit's channels put their text: one file per operating system.
#pragma once

#include <cstddef>

// Writes all of data to the POSIX-numbered descriptor fd (STDOUT_FILENO for
// the console). A destination that refuses the text drops it: a channel has
// nobody to report that to.
void writeWhole(int fd, const char* data, size_t size);
