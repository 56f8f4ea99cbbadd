// veldspar [OPTIONS] [--] PROGRAM [ARGS...]: runs an instrumented program with
// its options in VELDSPAR_OPTIONS and passes its exit status on.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "options.h"
#include "program_file.h"

namespace {

// Exit statuses of the launcher's own failures, apart from the program's.
const int kUsageError = 2;
const int kVeldsparError = 125;
const int kNotExecutable = 126;
const int kNotFound = 127;

int fail(int status, const std::string& message) {
    std::fprintf(stderr, "veldspar: %s\n", message.c_str());
    return status;
}

void printUsage() {
    std::printf(
        "usage: veldspar [OPTIONS] [--] PROGRAM [ARGS...]\n"
        "Runs PROGRAM, built with veldspar-cc or veldspar-c++, under the tool module.\n"
        "Options (also accepted in VELDSPAR_OPTIONS, whitespace separated, \\ escapes):\n"
        "%s"
        "Exit status: PROGRAM's own, 128+N if a signal N ended it; veldspar's failures:\n"
        "2 bad usage, 125 PROGRAM or tool unusable, 126 PROGRAM not executable,\n"
        "127 PROGRAM not found.\n",
        optionsUsage().c_str());
}

std::string defaultTool() {
    char exe[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0) return "veldspar-brisklet.so";
    std::string path(exe, static_cast<std::size_t>(length));
    std::string binDirectory = path.substr(0, path.rfind('/'));
    return binDirectory.substr(0, binDirectory.rfind('/')) + "/lib/veldspar-brisklet.so";
}

int statusOf(int waitStatus) {
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
    return kVeldsparError;
}

int runChild(const std::string& path, char* childArgv[]) {
    struct sigaction ignore = {}, oldInterrupt, oldQuit;
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ignore, &oldInterrupt);
    sigaction(SIGQUIT, &ignore, &oldQuit);
    pid_t child = fork();
    if (child < 0) return fail(kVeldsparError, std::string("cannot start a process: ") + std::strerror(errno));
    if (child == 0) {
        sigaction(SIGINT, &oldInterrupt, nullptr);
        sigaction(SIGQUIT, &oldQuit, nullptr);
        execv(path.c_str(), childArgv);
        int error = errno;
        fail(0, std::string(childArgv[0]) + ": " + std::strerror(error));
        _exit(error == ENOENT ? kNotFound : kNotExecutable);
    }
    int waitStatus = 0;
    while (waitpid(child, &waitStatus, 0) < 0) {
        if (errno != EINTR) return fail(kVeldsparError, std::string("waiting: ") + std::strerror(errno));
    }
    return statusOf(waitStatus);
}

}  // namespace

int main(int argc, char* argv[]) {
    std::vector<std::string> words(argv + 1, argv + argc);
    Options_s options = defaultOptions();
    std::size_t consumed = 0;
    std::string error;
    if (!parseOptionWords(words, options, consumed, error))
        return fail(kUsageError, error + " (veldspar -h lists the options)");
    if (options.help) {
        printUsage();
        return 0;
    }
    if (consumed == words.size())
        return fail(kUsageError, "no program given (usage: veldspar [OPTIONS] [--] PROGRAM [ARGS...])");

    const std::string& program = words[consumed];
    int findError = 0;
    std::string path = findProgram(program, findError);
    if (path.empty()) {
        bool bareName = program.find('/') == std::string::npos;
        if (findError == ENOENT)
            return fail(kNotFound, program + (bareName ? ": command not found" : ": No such file or directory"));
        return fail(kNotExecutable, program + ": " + std::strerror(findError));
    }
    if (!linksVeldsparRuntime(path))
        return fail(kVeldsparError, program + " was not built with veldspar-cc/veldspar-c++");

    options.tool = options.tool.empty() ? defaultTool() : absolutePath(options.tool);
    if (access(options.tool.c_str(), R_OK) != 0)
        return fail(kVeldsparError, "tool " + options.tool + ": " + std::strerror(errno));

    setenv("VELDSPAR_OPTIONS", joinOptionWords(optionWords(options)).c_str(), 1);
    return runChild(path, argv + consumed + 1);
}
