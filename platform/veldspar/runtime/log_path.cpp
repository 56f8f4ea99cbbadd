/*
 * Expands a log file pattern for a process and tests by permissions whether the result could be
 * written.
 */
#include "log_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

std::string logFilePath(const std::string& pattern, pid_t pid) {
    std::string path;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern.compare(i, 2, "%p") == 0) {
            path += std::to_string(pid);
            // Skips the 'p' as well: "log.%p" with pid 42 becomes "log.42".
            ++i;
        } else {
            path += pattern[i];
        }
    }
    return path;
}

int logFileError(const std::string& path) {
    struct stat file;
    if (stat(path.c_str(), &file) == 0 && S_ISDIR(file.st_mode)) return EISDIR;
    if (access(path.c_str(), F_OK) == 0) return access(path.c_str(), W_OK) == 0 ? 0 : errno;
    // A new file needs a writable, searchable directory: "a.log" tests ".", "/a.log" tests "/".
    std::size_t slash = path.rfind('/');
    std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    return access(directory.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}
