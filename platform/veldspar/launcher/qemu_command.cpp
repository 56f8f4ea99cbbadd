/*
 * Turns a program and its arguments into the QEMU command line that runs it. executionOf first
 * replaces scripts by their interpreters, and qemuCommand then builds the words from the result.
 * The preload value it writes is taken apart again by userPreloadWithin, so the two must keep the
 * same format.
 */
#include "qemu_command.h"

#include <cstring>

namespace {

// As Linux: a script may run a script as its interpreter, so many levels deep.
const int kMaxInterpreterDepth = 4;

bool holdsComma(const std::string& text) { return text.find(',') != std::string::npos; }

}  // namespace

Execution_s executionOf(const std::string& path, const std::vector<std::string>& argv,
                        const char* libraryPath) {
    Execution_s execution{programKind(path, libraryPath), path, argv};
    // Each round puts the interpreter in front: script /s starting "#!/bin/sh -e", run with {"s",
    // "a"}, becomes {"/bin/sh", "-e", "/s", "a"}. The script's argv[0] is lost, its path taking
    // that place. If the fourth interpreter is still a script, the original path and arguments
    // come back as ProgramKind::other.
    for (int depth = 0; execution.kind == ProgramKind::script; ++depth) {
        std::string interpreter;
        std::string argument;
        if (depth == kMaxInterpreterDepth || !readInterpreterLine(execution.program, interpreter, argument))
            return Execution_s{ProgramKind::other, path, argv};
        std::vector<std::string> arguments{interpreter};
        if (!argument.empty()) arguments.push_back(argument);
        arguments.push_back(execution.program);
        if (!execution.argv.empty())
            arguments.insert(arguments.end(), execution.argv.begin() + 1, execution.argv.end());
        execution = Execution_s{programKind(interpreter, libraryPath), interpreter, arguments};
    }
    return execution;
}

bool qemuCommand(const QemuFiles_s& files, const Execution_s& execution, const char* userPreload,
                 std::vector<std::string>& command, std::string& error) {
    // An empty but set userPreload still adds the colon, which lets userPreloadWithin tell it from
    // an unset one.
    const std::string preload =
        userPreload != nullptr ? files.guestLibrary + ":" + userPreload : files.guestLibrary;
    for (const std::string* value : {&files.plugin, &preload, &files.qemu})
        if (holdsComma(*value)) {
            error = "QEMU cannot be given a path or LD_PRELOAD with a comma: " + *value;
            return false;
        }
    command = {files.qemu,
               "-plugin",
               files.plugin,
               "-E",
               std::string(kPreloadVariable) + "=" + preload,
               "-E",
               std::string(kQemuVariable) + "=" + files.qemu,
               "-0",
               execution.argv.empty() ? std::string() : execution.argv[0],
               "--",
               execution.program};
    if (!execution.argv.empty())
        command.insert(command.end(), execution.argv.begin() + 1, execution.argv.end());
    return true;
}

std::vector<char*> pointersTo(std::vector<std::string>& words) {
    std::vector<char*> pointers;
    // These point into the strings' own buffers, so changing or moving the strings afterwards
    // invalidates them.
    for (std::string& word : words) pointers.push_back(&word[0]);
    pointers.push_back(nullptr);
    return pointers;
}

std::vector<std::string> qemuEnvironment(char* const* environment) {
    std::vector<std::string> kept;
    // The "=" keeps variables whose names merely begin with LD_PRELOAD.
    std::string prefix = std::string(kPreloadVariable) + "=";
    for (char* const* entry = environment; entry != nullptr && *entry != nullptr; ++entry)
        if (std::strncmp(*entry, prefix.c_str(), prefix.size()) != 0) kept.push_back(*entry);
    return kept;
}

bool userPreloadWithin(const char* preload, const std::string& guestLibrary, const char*& userPreload) {
    if (preload == nullptr || std::strncmp(preload, guestLibrary.c_str(), guestLibrary.size()) != 0)
        return false;
    const char* rest = preload + guestLibrary.size();
    // Refuses a longer file name that merely begins with guestLibrary, such as "/l/g.so.1" for
    // "/l/g.so".
    if (*rest != '\0' && *rest != ':') return false;
    userPreload = *rest == ':' ? rest + 1 : nullptr;
    return true;
}
