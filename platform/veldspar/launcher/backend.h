// Which backend analyses a program, and starting it under QEMU.
#pragma once

#include <string>

#include "options.h"
#include "qemu_command.h"

// The backend that runs `execution`, `requested` being --backend's value:
// automatic never comes back. Empty `refusal` unless the program cannot run
// under the one requested.
Backend backendFor(Backend requested, const Execution_s& execution, std::string& refusal);

// Replaces the launcher with QEMU running `execution`, that of the file
// `path`, named `program` on the command line; the plug-in and guest library taken from
// `libDirectory`, after one line on standard error saying so. Returns only on
// failure, with the reason in `error`.
void execUnderQemu(const std::string& program, const std::string& path, const Execution_s& execution,
                   const std::string& libDirectory, std::string& error);
