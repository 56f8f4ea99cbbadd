// --log-file=PATH: the tool's console channel writes its reports to PATH, "%p"
// in it standing for the process id. A child forked later opens a file of its
// own when PATH has "%p", and otherwise appends to its parent's.
#pragma once

#include <string>

// The kit's setter, which the tool module exports.
typedef void (*SetConsoleDescriptor)(int descriptor);
#define KIT_SET_CONSOLE_DESCRIPTOR "KitSetConsoleDescriptor"

// Opens the file and hands it to the tool; false with a one-line reason.
bool sendReportsToLogFile(const std::string& pattern, SetConsoleDescriptor setDescriptor, std::string& error);
