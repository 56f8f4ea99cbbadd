// The program's ways of running another program, so that a child that does
// not link the runtime runs under QEMU too (qemu_command.h says how); one that
// does, or one QEMU cannot run, starts as it would have. glibc's exec*,
// posix_spawnp, system and popen reach execve and posix_spawn inside libc,
// where a preloaded library cannot step in, so each has its own entry here.
#include <dlfcn.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "guest_environment.h"

extern char** environ;

namespace {

const char kShell[] = "/bin/sh";
// glibc's search path when PATH is unset.
const char kDefaultPath[] = "/bin:/usr/bin";

template <typename Function>
Function nextDefinition(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

const char* valueIn(char* const* environment, const char* name) {
    std::size_t length = std::strlen(name);
    for (char* const* entry = environment; entry != nullptr && *entry != nullptr; ++entry)
        if (std::strncmp(*entry, name, length) == 0 && (*entry)[length] == '=') return *entry + length + 1;
    return nullptr;
}

std::vector<std::string> wordsOf(char* const* words) {
    std::vector<std::string> copied;
    for (char* const* word = words; word != nullptr && *word != nullptr; ++word) copied.push_back(*word);
    return copied;
}

struct QemuRun_s {
    std::vector<std::string> command;
    std::vector<std::string> environment;
};

// Whether executing `path` runs a plain program, and then how under QEMU.
// Where the kernel would refuse `path` the real call is left to say so.
bool underQemu(const char* path, char* const* argv, char* const* environment, QemuRun_s& run) {
    const QemuFiles_s* files = qemuFiles();
    if (files == nullptr || path == nullptr || executableError(path) != 0) return false;
    Execution_s execution = executionOf(path, wordsOf(argv), valueIn(environment, "LD_LIBRARY_PATH"));
    std::string error;
    if (execution.kind != ProgramKind::plainElf ||
        !qemuCommand(*files, execution, valueIn(environment, kPreloadVariable), run.command, error))
        return false;
    run.environment = qemuEnvironment(environment);
    return true;
}

// A shell command that runs `command` with a shell under QEMU, for system
// and popen, whose shell glibc starts itself: that shell execs QEMU at once.
bool shellUnderQemu(const char* command, std::string& shellCommand) {
    const char* argv[] = {"sh", "-c", command, nullptr};
    QemuRun_s run;
    if (command == nullptr || !underQemu(kShell, const_cast<char* const*>(argv), environ, run)) return false;
    shellCommand = "unset LD_PRELOAD; exec";
    for (const std::string& word : run.command) {
        shellCommand += " '";
        for (char c : word) shellCommand += c == '\'' ? std::string("'\\''") : std::string(1, c);
        shellCommand += "'";
    }
    return true;
}

// execvpe's search of PATH, each candidate run by execve, and a file the
// kernel does not know how to run by the shell, as glibc does.
int searchAndExecute(const char* file, char* const* argv, char* const* environment) {
    auto executeOrShell = [&](const std::string& path) {
        execve(path.c_str(), argv, environment);
        if (errno != ENOEXEC) return;
        std::vector<std::string> words{kShell, path};
        if (argv != nullptr && argv[0] != nullptr)
            for (char* const* word = argv + 1; *word != nullptr; ++word) words.push_back(*word);
        std::vector<char*> pointers = pointersTo(words);
        execve(kShell, pointers.data(), environment);
        errno = ENOEXEC;
    };
    if (*file == '\0') {
        errno = ENOENT;
        return -1;
    }
    if (std::strchr(file, '/') != nullptr) {
        executeOrShell(file);
        return -1;
    }
    const char* path = std::getenv("PATH");
    bool deniedOnce = false;
    for (const std::string& candidate : searchCandidates(file, path != nullptr ? path : kDefaultPath)) {
        executeOrShell(candidate);
        switch (errno) {
            case EACCES:
                deniedOnce = true;
                break;
            case ENOENT:
            case ESTALE:
            case ENOTDIR:
            case ENODEV:
            case ETIMEDOUT:
                break;
            default:
                return -1;
        }
    }
    if (deniedOnce) errno = EACCES;
    return -1;
}

std::vector<char*> variadicArguments(const char* first, va_list& rest) {
    std::vector<char*> arguments{const_cast<char*>(first)};
    while (arguments.back() != nullptr) arguments.push_back(va_arg(rest, char*));
    return arguments;
}

}  // namespace

extern "C" {

int execve(const char* path, char* const argv[], char* const environment[]) {
    static const auto next = nextDefinition<int (*)(const char*, char* const*, char* const*)>("execve");
    QemuRun_s run;
    if (!underQemu(path, argv, environment, run)) return next(path, argv, environment);
    std::vector<char*> command = pointersTo(run.command);
    std::vector<char*> variables = pointersTo(run.environment);
    return next(command[0], command.data(), variables.data());
}

int execv(const char* path, char* const argv[]) { return execve(path, argv, environ); }

int execvpe(const char* file, char* const argv[], char* const environment[]) {
    return searchAndExecute(file, argv, environment);
}

int execvp(const char* file, char* const argv[]) { return searchAndExecute(file, argv, environ); }

int execl(const char* path, const char* first, ...) {
    va_list rest;
    va_start(rest, first);
    std::vector<char*> arguments = variadicArguments(first, rest);
    va_end(rest);
    return execve(path, arguments.data(), environ);
}

int execlp(const char* file, const char* first, ...) {
    va_list rest;
    va_start(rest, first);
    std::vector<char*> arguments = variadicArguments(first, rest);
    va_end(rest);
    return searchAndExecute(file, arguments.data(), environ);
}

int execle(const char* path, const char* first, ...) {
    va_list rest;
    va_start(rest, first);
    std::vector<char*> arguments = variadicArguments(first, rest);
    char* const* environment = va_arg(rest, char* const*);
    va_end(rest);
    return execve(path, arguments.data(), environment);
}

int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                const posix_spawnattr_t* attributes, char* const argv[], char* const environment[]) {
    static const auto next =
        nextDefinition<int (*)(pid_t*, const char*, const posix_spawn_file_actions_t*,
                               const posix_spawnattr_t*, char* const*, char* const*)>("posix_spawn");
    QemuRun_s run;
    if (!underQemu(path, argv, environment, run))
        return next(pid, path, actions, attributes, argv, environment);
    std::vector<char*> command = pointersTo(run.command);
    std::vector<char*> variables = pointersTo(run.environment);
    return next(pid, command[0], actions, attributes, command.data(), variables.data());
}

// The first executable file of PATH, as posix_spawnp would find it, goes
// through posix_spawn; without one glibc's own reports the failure.
int posix_spawnp(pid_t* pid, const char* file, const posix_spawn_file_actions_t* actions,
                 const posix_spawnattr_t* attributes, char* const argv[], char* const environment[]) {
    static const auto next =
        nextDefinition<int (*)(pid_t*, const char*, const posix_spawn_file_actions_t*,
                               const posix_spawnattr_t*, char* const*, char* const*)>("posix_spawnp");
    if (*file != '\0' && std::strchr(file, '/') == nullptr) {
        int error = 0;
        std::string found = findProgram(file, error);
        if (!found.empty()) return posix_spawn(pid, found.c_str(), actions, attributes, argv, environment);
    }
    return next(pid, file, actions, attributes, argv, environment);
}

int system(const char* command) {
    static const auto next = nextDefinition<int (*)(const char*)>("system");
    std::string shellCommand;
    return next(shellUnderQemu(command, shellCommand) ? shellCommand.c_str() : command);
}

FILE* popen(const char* command, const char* mode) {
    static const auto next = nextDefinition<FILE* (*)(const char*, const char*)>("popen");
    std::string shellCommand;
    return next(shellUnderQemu(command, shellCommand) ? shellCommand.c_str() : command, mode);
}

}  // extern "C"
