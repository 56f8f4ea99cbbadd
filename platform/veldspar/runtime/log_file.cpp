#include "log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "export.h"
#include "far_descriptors.h"
#include "log_path.h"
#include "options.h"
#include "veldspar.h"

namespace {

// Set from the start-up constructor, ahead of this file's dynamic
// initialisers: only constant-initialised globals here. The kit asks for
// the descriptor under its own lock, one writer at a time.
const std::string* g_pattern = nullptr;
int g_descriptor = STDOUT_FILENO;
// The log file's identity: a program that closes every descriptor and opens
// its own may get the log's number.
dev_t g_device;
ino_t g_inode;

void say(const std::string& message) {
    std::string line = "veldspar: " + message + "\n";
    ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
}

void useDescriptor(int descriptor, bool closePrevious) {
    struct stat file;
    if (descriptor != STDERR_FILENO && fstat(descriptor, &file) == 0) {
        g_device = file.st_dev;
        g_inode = file.st_ino;
    }
    int previous = __atomic_exchange_n(&g_descriptor, descriptor, __ATOMIC_RELAXED);
    if (closePrevious && previous > STDERR_FILENO && previous != descriptor) close(previous);
}

// Appending: a child without a file of its own writes after its parent's
// last report rather than over it. `truncate` for a process's first open.
void openLog(bool truncate, bool closePrevious) {
    std::string path = logFilePath(*g_pattern, getpid());
    int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (truncate ? O_TRUNC : 0);
    int descriptor = moveFarAbove(open(path.c_str(), flags, 0666));
    if (descriptor < 0) {
        say("cannot open log file " + path + ": " + std::strerror(errno) +
            "; the reports go to standard error");
        descriptor = STDERR_FILENO;
    }
    useDescriptor(descriptor, closePrevious);
}

bool stillTheLog(int descriptor) {
    struct stat file;
    return fstat(descriptor, &file) == 0 && file.st_dev == g_device && file.st_ino == g_inode;
}

}  // namespace

// A log the program closed (or whose number it reused) is opened again, and
// the program's descriptor is left alone.
extern "C" VELDSPAR_EXPORT int CONSOLE_GetDescriptor() {
    int descriptor = __atomic_load_n(&g_descriptor, __ATOMIC_RELAXED);
    if (g_pattern == nullptr || descriptor == STDERR_FILENO || stillTheLog(descriptor)) return descriptor;
    openLog(false, false);
    return __atomic_load_n(&g_descriptor, __ATOMIC_RELAXED);
}

extern "C" VELDSPAR_EXPORT int CONSOLE_WriteFailed(int descriptor, int error) {
    if (g_pattern == nullptr || descriptor != g_descriptor || descriptor == STDERR_FILENO)
        return g_descriptor;
    say("cannot write log file " + logFilePath(*g_pattern, getpid()) + ": " + std::strerror(error) +
        "; the reports go to standard error");
    useDescriptor(STDERR_FILENO, true);
    return STDERR_FILENO;
}

void sendReportsToLogFile(const std::string& pattern) {
    // A child forked after a chdir writes beside its parent's file, not into
    // the directory the program works in.
    g_pattern = new std::string(absolutePath(pattern));
    openLog(true, true);
}

void reopenLogInChild() {
    if (g_pattern != nullptr && g_pattern->find("%p") != std::string::npos) openLog(true, true);
}
