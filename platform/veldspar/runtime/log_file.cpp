#include "log_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Set from the start-up constructor, ahead of this file's dynamic
// initialisers: only constant-initialised globals here.
const std::string* g_pattern = nullptr;
SetConsoleDescriptor g_setDescriptor = nullptr;
int g_descriptor = -1;

std::string pathFor(pid_t pid) {
    std::string path;
    const std::string& pattern = *g_pattern;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern.compare(i, 2, "%p") == 0) {
            path += std::to_string(pid);
            ++i;
        } else {
            path += pattern[i];
        }
    }
    return path;
}

// Appending: a child without a file of its own writes after its parent's
// last report rather than over it.
int openLog(const std::string& path) {
    return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666);
}

void openChildLog() {
    int descriptor = openLog(pathFor(getpid()));
    if (descriptor < 0) {
        // The parent's file is better than none.
        const char line[] = "veldspar: cannot open this process's log file; reports go to its parent's\n";
        ssize_t ignored = write(STDERR_FILENO, line, sizeof line - 1);
        (void)ignored;
        return;
    }
    g_setDescriptor(descriptor);
    close(g_descriptor);
    g_descriptor = descriptor;
}

}  // namespace

bool sendReportsToLogFile(const std::string& pattern, SetConsoleDescriptor setDescriptor,
                          std::string& error) {
    g_pattern = new std::string(pattern);
    g_setDescriptor = setDescriptor;
    std::string path = pathFor(getpid());
    g_descriptor = openLog(path);
    if (g_descriptor < 0) {
        error = "cannot open log file " + path + ": " + std::strerror(errno);
        return false;
    }
    setDescriptor(g_descriptor);
    if (pattern.find("%p") != std::string::npos) pthread_atfork(nullptr, nullptr, openChildLog);
    return true;
}
