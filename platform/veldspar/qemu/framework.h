// The framework side of the tool module's contract (framework/veldspar.h)
// under QEMU: the plug-in's soname is libveldspar.so, so the module it loads
// binds its imports to the plug-in's exports. Start-up: the plug-in loads the
// tool (-t TOOL, else veldspar-brisklet.so beside it) and calls the tool's
// main with "veldspar WORDS... --"; the tool's main passes that on to the
// framework's main, exported below, which applies the options and calls the
// tool's init.
#pragma once

#include <string>
#include <vector>

#include "options.h"

// Loads and starts the tool; on failure prints one line and exits 125.
void startTool(const Options_s& options, const std::vector<std::string>& words,
               const std::string& libDirectory);
