// Finding the program to run and checking that it was built for veldspar.
#pragma once

#include <string>

// The file execvp would run for `program`: the name itself when it holds a
// slash, else the first executable match on PATH. Empty when there is none;
// then `error` holds errno's reason.
std::string findProgram(const std::string& program, int& error);

enum class ProgramKind {
    instrumented,  // an ELF file that lists libveldspar.so among the libraries it needs
    plainElf,      // any other ELF file
    other,         // a script, or a file the shell runs as one
};

ProgramKind programKind(const std::string& path);
