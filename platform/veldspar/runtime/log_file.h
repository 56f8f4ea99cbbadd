// --log-file=PATH: the tool's console channel writes its reports to PATH, "%p"
// in it standing for the process id; the kit asks for the descriptor at each
// write (CONSOLE_GetDescriptor). A child forked later opens a file of its own
// when PATH has "%p", and otherwise appends to its parent's. The log sits on a
// descriptor far above the program's (far_descriptors.h); one the program
// closed, or whose number it reused, is opened again. A process that cannot
// open its file (a program run after setuid to another user, a full disk), or
// whose writes fail (/dev/full), sends its reports to standard error, with one
// line saying so: the program's exit status and its own output stay as they
// are.
#pragma once

#include <string>

void sendReportsToLogFile(const std::string& pattern);

// In a fork child: its own file when the path has "%p".
void reopenLogInChild();
