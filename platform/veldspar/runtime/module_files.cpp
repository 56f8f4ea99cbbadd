#include "module_files.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "far_descriptors.h"

namespace {

// libdwfl opens without O_CLOEXEC; set right after, so only a fork and exec
// of another thread within those instants could inherit the descriptor.
int closedOnExec(int descriptor) {
    if (descriptor >= 0) fcntl(descriptor, F_SETFD, fcntl(descriptor, F_GETFD) | FD_CLOEXEC);
    return moveFarAbove(descriptor);
}

bool hasCrc(int descriptor, GElf_Word crc) {
    unsigned long sum = crc32(0, nullptr, 0);
    char buffer[1 << 16];
    for (off_t offset = 0;;) {
        ssize_t got = pread(descriptor, buffer, sizeof buffer, offset);
        if (got < 0) return false;
        if (got == 0) return sum == crc;
        sum = crc32(sum, reinterpret_cast<const Bytef*>(buffer), static_cast<uInt>(got));
        offset += got;
    }
}

// The places gdb and libdwfl look for a .gnu_debuglink name: beside the
// module, in .debug beside it, and under /usr/lib/debug at its directory.
int openDebugLink(const char* fileName, const char* debugLink, GElf_Word crc, char** debugFileName) {
    if (fileName == nullptr || debugLink == nullptr || debugLink[0] == '/' || crc == 0) return -1;
    std::string file = fileName;
    std::string directory = file.substr(0, file.rfind('/') + 1);
    if (directory.empty() || directory[0] != '/') return -1;
    for (const std::string& candidate : {directory + debugLink, directory + ".debug/" + debugLink,
                                         "/usr/lib/debug" + directory + debugLink}) {
        if (candidate == file) continue;
        int descriptor = open(candidate.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0) continue;
        if (hasCrc(descriptor, crc)) {
            *debugFileName = strdup(candidate.c_str());
            return descriptor;
        }
        close(descriptor);
    }
    return -1;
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

// Not dwfl_standard_find_debuginfo: where the local files have nothing, it
// asks libdebuginfod, whose load maps libcurl, a TLS stack and Kerberos
// (10 MB) and may reach the network.
int findModuleDebugFile(Dwfl_Module* module, void** userData, const char* moduleName, Dwarf_Addr base,
                        const char* fileName, const char* debugLink, GElf_Word debugLinkCrc,
                        char** debugFileName) {
    int descriptor = closedOnExec(dwfl_build_id_find_debuginfo(module, userData, moduleName, base, fileName,
                                                               debugLink, debugLinkCrc, debugFileName));
    if (descriptor >= 0) return descriptor;
    return openDebugLink(fileName, debugLink, debugLinkCrc, debugFileName);
}
