// Runs a program for a test and collects what it did.
#pragma once

#include <string>
#include <vector>

struct CommandResult_s {
    int status;  // the exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
};

// `environment` entries "NAME=VALUE" are set, bare "NAME" entries unset.
CommandResult_s runCommand(const std::vector<std::string>& argv,
                           const std::vector<std::string>& environment = {});

std::vector<std::string> linesOf(const std::string& text);
