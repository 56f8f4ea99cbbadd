// Finding the program to run and telling how it was built.
#pragma once

#include <string>
#include <vector>

// The files a search of PATH tries for `program`, a name without a slash, in
// order; `path` is PATH's value, null when unset.
std::vector<std::string> searchCandidates(const std::string& program, const char* path);

// The file execvp would run for `program`: the name itself when it holds a
// slash, else the first executable match on PATH. Empty when there is none;
// then `error` holds errno's reason.
std::string findProgram(const std::string& program, int& error);

// 0 when execve could start the file at `path`, else the errno it would fail with.
int executableError(const std::string& path);

enum class ProgramKind {
    instrumented,       // an ELF file that needs libveldspar.so itself
    hostsInstrumented,  // one that needs it only through a library it needs
    plainElf,           // any other x86-64 ELF file
    foreignElf,         // an ELF file for another machine, which qemu-x86_64 does not run
    script,             // a file that starts with "#!"
    other,              // a file the shell runs as a script
    unreadable,         // a file that cannot be read, which only the kernel may run
};

// Libraries are looked for as the loader looks for them, LD_LIBRARY_PATH
// being `libraryPath` (null when unset).
ProgramKind programKind(const std::string& path, const char* libraryPath);

// A script's "#!" line as the kernel reads it: the interpreter, and the rest
// of the line, trimmed, as its one argument (empty when there is none).
bool readInterpreterLine(const std::string& path, std::string& interpreter, std::string& argument);
