// Every emission of the kit's message channels made by the code under test,
// observed by wrapping the channel's emit at link time; each emission still
// goes on to the kit's own operation, so the output is unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct Emission {
    std::string channel;
    std::string text;
    bool printPrefix;
    int32_t code;
    // Calls of THREAD_GetBacktrace and THREAD_GetBacktraceSymbols made
    // before this emission, to see where the emissions fall among them.
    size_t frameworkCallsBefore;
};

std::vector<Emission>& emissionLog();
