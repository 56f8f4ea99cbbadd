// How a report names a variable: "TYPE NAME+OFFSET", "<unknown>" for a
// nameless one, no offset when it is 0. A header of its own so that the
// framework's race summary (platform/veldspar/runtime/races.cpp), which
// names the variable as the report did, takes the one text without linking
// the plug-in.
#pragma once

#include <string>

#include "veldspar.h"

inline std::string variableToString(const Variable_s& variable) {
    std::string text;
    if (!variable.type.empty()) text += variable.type + " ";
    text += variable.name.empty() ? "<unknown>" : variable.name;
    if (variable.offset != 0) text += "+" + std::to_string(variable.offset);
    return text;
}
