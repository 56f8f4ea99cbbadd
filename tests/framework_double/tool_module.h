// How the double's main finds the tool module's init: per system, in
// tool_module_<system>.cpp.
#pragma once

#include <optional>
#include <string>

// Calls init of the tool module at path, which must be loaded already, and
// returns its result; nothing when the module is not loaded or has no init.
std::optional<bool> callToolInit(const std::string& path);
