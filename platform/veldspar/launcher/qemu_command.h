// How a program that does not link the runtime runs under QEMU, alike when
// the launcher starts it and when an analysed program executes another:
//
//   QEMU -plugin LIB/veldspar-qemu.so -E LD_PRELOAD=LIB/veldspar-guest.so[:USER'S]
//        -E VELDSPAR_QEMU=QEMU -0 ARGV0 -- PROGRAM ARGS...
//
// in QEMU's own environment LD_PRELOAD is unset: the guest library is for the
// program alone, and so is the user's LD_PRELOAD, which follows it there
// (LD_PRELOAD=GUEST alone: the program had none). The guest library gives the
// program its own LD_PRELOAD back and takes VELDSPAR_QEMU, the QEMU to run
// the program's children under, out of its environment. A script runs its
// interpreter under QEMU with the arguments the kernel would give it.
#pragma once

#include <string>
#include <vector>

#include "program_file.h"

const char kQemuVariable[] = "VELDSPAR_QEMU";
const char kPreloadVariable[] = "LD_PRELOAD";

struct QemuFiles_s {
    std::string qemu;
    std::string plugin;        // veldspar-qemu.so
    std::string guestLibrary;  // veldspar-guest.so
};

// What the kernel runs when `path` is executed with `argv`: a script's
// interpreter (the innermost, through scripts run by scripts) with its
// arguments, else the file itself; `kind` is that program's.
struct Execution_s {
    ProgramKind kind;
    std::string program;
    std::vector<std::string> argv;
};
Execution_s executionOf(const std::string& path, const std::vector<std::string>& argv,
                        const char* libraryPath);

// The command that runs `execution` under QEMU, `userPreload` being the
// program's LD_PRELOAD (null when unset). False with a one-line reason when
// QEMU cannot be given it: its -E and -plugin values cannot hold a comma.
bool qemuCommand(const QemuFiles_s& files, const Execution_s& execution, const char* userPreload,
                 std::vector<std::string>& command, std::string& error);

// The words as execve takes them, null-terminated; they must outlive the result.
std::vector<char*> pointersTo(std::vector<std::string>& words);

// `environment` without LD_PRELOAD, for QEMU itself.
std::vector<std::string> qemuEnvironment(char* const* environment);

// In the guest: the user's part of an LD_PRELOAD that starts with
// `guestLibrary`, through `userPreload` (null: the program had none). False
// when `preload` is not one qemuCommand made.
bool userPreloadWithin(const char* preload, const std::string& guestLibrary, const char*& userPreload);
