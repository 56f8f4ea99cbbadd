#pragma once

#include <functional>
#include <string>

// Runs action with file descriptor 1 pointing at a fresh in-memory file and
// returns every byte written there.
std::string captureStdout(const std::function<void()>& action);
