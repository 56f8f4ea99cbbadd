// The file a --log-file pattern names for one process, and whether it could
// be opened there; the launcher checks the latter before the program runs.
#pragma once

#include <sys/types.h>

#include <string>

// `pattern` with each "%p" replaced by `pid`.
std::string logFilePath(const std::string& pattern, pid_t pid);

// 0 when the file at `path` can be written or created, else the errno.
int logFileError(const std::string& path);
