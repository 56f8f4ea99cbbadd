/*
 * Finds the loaded file that contains this function, through dladdr, and keeps its directory.
 */
#include "runtime_directory.h"

#include <dlfcn.h>

#include "options.h"

std::string runtimeDirectory() {
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&runtimeDirectory), &info) == 0 || info.dli_fname == nullptr)
        return ".";
    std::string path = absolutePath(info.dli_fname);
    // /opt/v/lib.so becomes /opt/v, with no trailing slash.
    return path.substr(0, path.rfind('/'));
}
