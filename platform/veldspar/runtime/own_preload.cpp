/*
 * Removes the runtime's own library path from LD_PRELOAD when it is the first entry, and otherwise
 * leaves the variable alone.
 */
#include "own_preload.h"

#include <cstdlib>
#include <string>

#include "runtime_directory.h"

void forgetOwnPreload() {
    const char* preload = std::getenv("LD_PRELOAD");
    if (preload == nullptr) return;
    std::string entries = preload;
    std::string own = runtimeDirectory() + "/libveldspar.so";
    if (entries.compare(0, own.size(), own) != 0) return;
    // The prefix match alone is not enough: a longer name such as libveldspar.so.1 passes it but
    // meets neither branch, so it stays.
    if (entries.size() == own.size())
        unsetenv("LD_PRELOAD");
    else if (entries[own.size()] == ':')
        setenv("LD_PRELOAD", entries.c_str() + own.size() + 1, 1);
}
