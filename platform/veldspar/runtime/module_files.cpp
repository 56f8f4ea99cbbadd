#include "module_files.h"

#include <fcntl.h>

#include <cstdlib>
#include <cstring>

#include "far_descriptors.h"

namespace {

// libdwfl opens without O_CLOEXEC; set right after, so only a fork and exec
// of another thread within those instants could inherit the descriptor.
int closedOnExec(int descriptor) {
    if (descriptor >= 0) fcntl(descriptor, F_SETFD, fcntl(descriptor, F_GETFD) | FD_CLOEXEC);
    return moveFarAbove(descriptor);
}

}  // namespace

// A module the loader found by its path is opened here, with O_CLOEXEC from
// the start; the rest ([vdso], deleted files) libdwfl finds its own way.
int findModuleFile(Dwfl_Module* module, void** userData, const char* moduleName, Dwarf_Addr base,
                   char** fileName, Elf** elf) {
    if (moduleName != nullptr && moduleName[0] == '/') {
        int descriptor = moveFarAbove(open(moduleName, O_RDONLY | O_CLOEXEC));
        if (descriptor >= 0) {
            *fileName = strdup(moduleName);
            return descriptor;
        }
    }
    return closedOnExec(dwfl_linux_proc_find_elf(module, userData, moduleName, base, fileName, elf));
}

int findModuleDebugFile(Dwfl_Module* module, void** userData, const char* moduleName, Dwarf_Addr base,
                        const char* fileName, const char* debugLink, GElf_Word debugLinkCrc,
                        char** debugFileName) {
    return closedOnExec(dwfl_standard_find_debuginfo(module, userData, moduleName, base, fileName, debugLink,
                                                     debugLinkCrc, debugFileName));
}
