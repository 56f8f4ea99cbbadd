// veldspar [OPTIONS] [--] PROGRAM [ARGS...]: checks the program and the tool,
// then replaces itself with the program (exec), the command line's options
// merged over the user's VELDSPAR_OPTIONS. The program so keeps the signals,
// the terminal, job control and its exit status to itself.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "backend.h"
#include "log_path.h"
#include "options.h"
#include "program_file.h"
#include "runtime_search.h"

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
        "Runs PROGRAM, built with veldspar-cc or veldspar-c++ or loading code built\n"
        "so, or a script that runs such programs, under the tool module; any other\n"
        "x86-64 program runs under QEMU (qemu-x86_64), analysed unrebuilt.\n"
        "Options (also accepted in VELDSPAR_OPTIONS, whitespace separated, \\ escapes;\n"
        "the command line wins where the two disagree):\n"
        "%s"
        "Exit status: PROGRAM's own, 128+N if a signal N ended it; veldspar's failures:\n"
        "2 bad usage, 125 tool, log file or QEMU unusable, 126 PROGRAM not executable,\n"
        "127 PROGRAM not found.\n",
        optionsUsage().c_str());
}

// The tree's lib directory, beside this bin directory.
std::string libDirectory() {
    char exe[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0) return ".";
    std::string path(exe, static_cast<std::size_t>(length));
    std::string binDirectory = path.substr(0, path.rfind('/'));
    return binDirectory.substr(0, binDirectory.rfind('/')) + "/lib";
}

std::string defaultTool() { return libDirectory() + "/veldspar-brisklet.so"; }

// A plain program finds libc before a libveldspar.so that an instrumented
// library brings: the runtime goes first, and takes its entry out again at
// start (own_preload.h).
void preloadRuntime() {
    std::string preload = libDirectory() + "/libveldspar.so";
    if (const char* given = std::getenv("LD_PRELOAD"); given != nullptr && given[0] != '\0')
        preload += std::string(":") + given;
    setenv("LD_PRELOAD", preload.c_str(), 1);
}

}  // namespace

int main(int argc, char* argv[]) {
    std::vector<std::string> words(argv + 1, argv + argc);
    Options_s options = defaultOptions();
    std::string error;
    if (!parseOptionsVariable(std::getenv("VELDSPAR_OPTIONS"), options, error))
        return fail(kUsageError, error);
    std::size_t consumed = 0;
    if (!parseOptionWords(words, options, consumed, error))
        return fail(kUsageError, error + " (veldspar -h lists the options)");
    if (options.help) {
        printUsage();
        return 0;
    }
    if (consumed == words.size())
        return fail(kUsageError, "no program given (usage: veldspar [OPTIONS] [--] PROGRAM [ARGS...])");

    const std::string& program = words[consumed];
    if (program.empty()) return fail(kUsageError, "the program's name is empty");
    int findError = 0;
    std::string path = findProgram(program, findError);
    if (path.empty()) {
        bool bareName = program.find('/') == std::string::npos;
        if (findError == ENOENT)
            return fail(kNotFound,
                        program + (bareName ? ": command not found" : ": No such file or directory"));
        return fail(kNotExecutable, program + ": " + std::strerror(findError));
    }

    // Unless -t is given the program's runtime loads the tool beside itself,
    // which is this default for a program of this tree: it is checked here,
    // not passed on, so that a run without options leaves the environment be.
    std::string tool = options.tool.empty() ? defaultTool() : absolutePath(options.tool);
    if (access(tool.c_str(), R_OK) != 0)
        return fail(kVeldsparError, "tool " + tool + ": " + std::strerror(errno));
    if (!options.tool.empty()) options.tool = tool;

    // The program's process keeps this one's id; one that cannot open its
    // file later writes its reports to standard error.
    if (!options.logFile.empty()) {
        options.logFile = absolutePath(options.logFile);
        std::string log = logFilePath(options.logFile, getpid());
        if (int logError = logFileError(log))
            return fail(kVeldsparError, "cannot open log file " + log + ": " + std::strerror(logError));
    }

    std::vector<std::string> arguments(argv + consumed + 1, argv + argc);
    const char* libraryPath = std::getenv("LD_LIBRARY_PATH");
    Execution_s execution = executionOf(path, arguments, libraryPath);
    if (execution.kind == ProgramKind::other) {
        // As execvp runs it.
        arguments.insert(arguments.begin() + 1, path);
        arguments[0] = "/bin/sh";
        execution = executionOf("/bin/sh", arguments, libraryPath);
    }
    std::string refusal;
    Backend backend = backendFor(options.backend, execution, refusal);
    if (!refusal.empty()) return fail(kUsageError, refusal);
    // A script passes the options on to the programs it runs; a plain
    // program may still load instrumented libraries.
    bool host = execution.kind == ProgramKind::plainElf || execution.kind == ProgramKind::hostsInstrumented;
    if (backend == Backend::compiled && execution.program == path &&
        (host || execution.kind == ProgramKind::foreignElf)) {
        fail(0, program + " does not link libveldspar.so: only instrumented code it loads is analysed");
        // The runtime is x86-64's: a program for another machine cannot load it.
        if (host) preloadRuntime();
    }
    // A program whose runtime has moved away from where it was linked, or
    // that has moved away from it, runs with this launcher's.
    if (execution.kind == ProgramKind::instrumented && execution.program == path &&
        !programFindsRuntime(path)) {
        std::string directories = libDirectory();
        if (libraryPath != nullptr && *libraryPath != '\0') directories += std::string(":") + libraryPath;
        setenv("LD_LIBRARY_PATH", directories.c_str(), 1);
    }
    // Without options the program's environment stays as it was given.
    std::vector<std::string> optionsWords = optionWords(options);
    if (!optionsWords.empty() || std::getenv("VELDSPAR_OPTIONS") != nullptr)
        setenv("VELDSPAR_OPTIONS", joinOptionWords(optionsWords).c_str(), 1);
    if (backend == Backend::qemu) {
        execUnderQemu(program, path, execution, libDirectory(), error);
        return fail(kVeldsparError, error);
    }
    // execvp, given a path, runs a file without "#!" with /bin/sh as a shell would.
    execvp(path.c_str(), argv + consumed + 1);
    int execError = errno;
    return fail(execError == ENOENT ? kNotFound : kNotExecutable, program + ": " + std::strerror(execError));
}
