/*
 * Resolves a program name to a runnable path, then classes that path by what its ELF dynamic
 * section lists. findProgram puts each candidate through executableError and reports an errno
 * value when none passes; programKind reads the path with libelf and leaves the search for the
 * runtime to neededListsRuntime. The two share no state, and a file that cannot be opened or
 * parsed is classed as other, not reported as an error.
 */
#include "program_file.h"

#include <fcntl.h>
#include <gelf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

int executableError(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return errno;
    // Needs its own test, since access with X_OK succeeds on a directory that may be searched.
    if (S_ISDIR(info.st_mode)) return EISDIR;
    if (access(path.c_str(), X_OK) != 0) return errno;
    return 0;
}

// Goes by section headers, so an ELF file stripped of them shows no dependencies and ends up as
// plainElf.
bool neededListsRuntime(Elf* elf) {
    Elf_Scn* section = nullptr;
    while ((section = elf_nextscn(elf, section)) != nullptr) {
        GElf_Shdr header;
        if (gelf_getshdr(section, &header) == nullptr || header.sh_type != SHT_DYNAMIC) continue;
        Elf_Data* data = elf_getdata(section, nullptr);
        if (data == nullptr || header.sh_entsize == 0) continue;
        for (size_t i = 0; i < header.sh_size / header.sh_entsize; ++i) {
            GElf_Dyn entry;
            if (gelf_getdyn(data, static_cast<int>(i), &entry) == nullptr) break;
            if (entry.d_tag != DT_NEEDED) continue;
            const char* name = elf_strptr(elf, header.sh_link, entry.d_un.d_val);
            if (name != nullptr && std::strcmp(name, "libveldspar.so") == 0) return true;
        }
    }
    return false;
}

}  // namespace

std::string findProgram(const std::string& program, int& error) {
    if (program.find('/') != std::string::npos) {
        error = executableError(program);
        return error == 0 ? program : std::string();
    }
    const char* path = std::getenv("PATH");
    std::string directories = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    error = ENOENT;
    std::size_t start = 0;
    // The <= admits an empty last element: for "/bin:" the second pass starts at 5, the string's
    // size, and searches the current directory.
    while (start <= directories.size()) {
        std::size_t end = directories.find(':', start);
        if (end == std::string::npos) end = directories.size();
        std::string directory = directories.substr(start, end - start);
        std::string candidate = (directory.empty() ? "." : directory) + "/" + program;
        int candidateError = executableError(candidate);
        if (candidateError == 0) return candidate;
        // As execvp does: a match that cannot be run is remembered, but a
        // later directory may still hold one that can.
        if (candidateError != ENOENT && candidateError != ENOTDIR) error = candidateError;
        start = end + 1;
    }
    return std::string();
}

ProgramKind programKind(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return ProgramKind::other;
    ProgramKind kind = ProgramKind::other;
    // libelf requires this version handshake before elf_begin.
    if (elf_version(EV_CURRENT) != EV_NONE) {
        if (Elf* elf = elf_begin(fd, ELF_C_READ, nullptr)) {
            if (elf_kind(elf) == ELF_K_ELF)
                kind = neededListsRuntime(elf) ? ProgramKind::instrumented : ProgramKind::plainElf;
            elf_end(elf);
        }
    }
    close(fd);
    return kind;
}
