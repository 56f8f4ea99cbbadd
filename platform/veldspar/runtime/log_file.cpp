#include "log_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "export.h"
#include "log_path.h"
#include "options.h"
#include "veldspar.h"

namespace {

// Set from the start-up constructor, ahead of this file's dynamic
// initialisers: only constant-initialised globals here.
const std::string* g_pattern = nullptr;
int g_descriptor = STDOUT_FILENO;

void say(const std::string& message) {
    std::string line = "veldspar: " + message + "\n";
    ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
}

// Appending: a child without a file of its own writes after its parent's
// last report rather than over it.
void openLog() {
    std::string path = logFilePath(*g_pattern, getpid());
    int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        say("cannot open log file " + path + ": " + std::strerror(errno) +
            "; the reports go to standard error");
        descriptor = STDERR_FILENO;
    }
    int previous = __atomic_exchange_n(&g_descriptor, descriptor, __ATOMIC_RELAXED);
    if (previous > STDERR_FILENO) close(previous);
}

}  // namespace

extern "C" VELDSPAR_EXPORT int CONSOLE_GetDescriptor() {
    return __atomic_load_n(&g_descriptor, __ATOMIC_RELAXED);
}

void sendReportsToLogFile(const std::string& pattern) {
    // A child forked after a chdir writes beside its parent's file, not into
    // the directory the program works in.
    g_pattern = new std::string(absolutePath(pattern));
    openLog();
}

void reopenLogInChild() {
    if (g_pattern != nullptr && g_pattern->find("%p") != std::string::npos) openLog();
}
