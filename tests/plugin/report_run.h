// Runs the code under test with standard output and the channel's emissions
// captured, and checks what every emission must satisfy.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "emission_log.h"

struct CapturedRun {
    std::string output;
    std::vector<Emission> emissions;
};

// Each emission goes to console_noprefix, asks for the prefix, carries code
// 0, and reaches standard output unchanged and in order.
CapturedRun runCaptured(const std::function<void()>& action);

std::vector<std::string> emissionTexts(const CapturedRun& run);
