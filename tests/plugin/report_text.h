// Reading race reports back out of captured output.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

size_t reportCount(const std::string& output);

// The thread-kind-variable line of each access of every report, in order.
std::vector<std::string> accessLines(const std::string& output);

// The descriptions in the frame lines of the first (stack 0, stored) or
// second (stack 1, current) stack of a report.
std::vector<std::string> stackFrames(const std::string& report, int stack);

std::vector<std::string> splitLines(const std::string& output);
