/*
 * Picks a backend from the kind of program and, for QEMU, replaces the current process with the
 * emulator. A request that the program cannot meet is reported through the refusal string, while
 * the return value still names a backend, so callers have to look at the string first. The QEMU
 * path gathers its tools, command and environment before it announces the run, since a successful
 * execve leaves nobody here to report a problem.
 */
#include "backend.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

const char kQemuProgram[] = "qemu-x86_64";

}  // namespace

Backend backendFor(Backend requested, const Execution_s& execution, std::string& refusal) {
    refusal.clear();
    // An explicit request for compiled is honoured whatever the kind, so the refusals below can
    // only concern QEMU; automatic takes the same cases with refusal left empty.
    if (requested == Backend::compiled) return Backend::compiled;
    switch (execution.kind) {
        case ProgramKind::plainElf:
            return Backend::qemu;
        case ProgramKind::instrumented:
        case ProgramKind::hostsInstrumented:
            if (requested == Backend::qemu)
                refusal = "--backend=qemu: " + execution.program +
                          " links libveldspar.so, whose runtime would analyse it a second time under QEMU";
            return Backend::compiled;
        case ProgramKind::foreignElf:
            if (requested == Backend::qemu)
                refusal = "--backend=qemu: " + execution.program + " is not an x86-64 program";
            return Backend::compiled;
        default:
            if (requested == Backend::qemu)
                refusal = "--backend=qemu: " + execution.program + " cannot be read";
            return Backend::compiled;
    }
}

void execUnderQemu(const std::string& program, const std::string& path, const Execution_s& execution,
                   const std::string& libDirectory, std::string& error) {
    int findError = 0;
    std::string qemu = findProgram(kQemuProgram, findError);
    if (qemu.empty()) {
        error = std::string(kQemuProgram) + " not found (install qemu-user): it runs " + program +
                ", which is not built with veldspar-cc";
        return;
    }
    QemuFiles_s files{absolutePath(qemu), libDirectory + "/veldspar-qemu.so",
                      libDirectory + "/veldspar-guest.so"};
    // Checked while errno can still say which file is unusable and why; after execve the launcher
    // is gone.
    for (const std::string* library : {&files.plugin, &files.guestLibrary})
        if (access(library->c_str(), R_OK) != 0) {
            error = *library + ": " + std::strerror(errno);
            return;
        }
    std::vector<std::string> command;
    if (!qemuCommand(files, execution, std::getenv(kPreloadVariable), command, error)) return;
    std::vector<std::string> environment = qemuEnvironment(environ);
    // When the file is run through another program, the line names both, so the user can see which
    // one lacks the instrumentation.
    if (execution.program == path)
        std::fprintf(stderr, "veldspar: %s is not built with veldspar-cc; running it under QEMU\n",
                     program.c_str());
    else
        std::fprintf(stderr,
                     "veldspar: %s runs %s, which is not built with veldspar-cc; running it under QEMU\n",
                     program.c_str(), execution.program.c_str());
    std::vector<char*> arguments = pointersTo(command);
    std::vector<char*> variables = pointersTo(environment);
    // execve does no PATH search, hence the lookup above, and it comes back only on failure.
    execve(files.qemu.c_str(), arguments.data(), variables.data());
    error = "cannot run " + files.qemu + ": " + std::strerror(errno);
}
