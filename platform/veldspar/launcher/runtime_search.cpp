/*
 * Answers whether a readable runtime lies in one of the directories an instrumented program would
 * search. programFindsRuntime gathers them from the file's dynamic section through searchLists,
 * from the environment and from a fixed list, then probes each. The launcher asks before it
 * changes LD_LIBRARY_PATH, since the variable is read here from the process's own environment.
 */
#include "runtime_search.h"

#include <fcntl.h>
#include <gelf.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "options.h"

namespace {

const char kRuntime[] = "/libveldspar.so";

// ld.so's defaults and the places Debian's ld.so.conf lists.
const char* const kSystemDirectories[] = {"/lib", "/usr/lib", "/lib/x86_64-linux-gnu",
                                          "/usr/lib/x86_64-linux-gnu", "/usr/local/lib"};

// Splits at colons and expands the origin: with origin "/opt/v/bin", "$ORIGIN/../lib" becomes
// "/opt/v/bin/../lib". The ".." is left for the file system to resolve.
void appendDirectories(const std::string& list, const std::string& origin,
                       std::vector<std::string>& directories) {
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        std::string directory = list.substr(start, end - start);
        for (const char* name : {"${ORIGIN}", "$ORIGIN"})
            for (std::size_t at; (at = directory.find(name)) != std::string::npos;)
                directory.replace(at, std::string(name).size(), origin);
        directories.push_back(directory.empty() ? "." : directory);
        start = end + 1;
    }
}

// The program's DT_RPATH and DT_RUNPATH lists.
std::vector<std::string> searchLists(const std::string& path) {
    std::vector<std::string> lists;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // libelf requires elf_version to be called before elf_begin.
    if (fd < 0 || elf_version(EV_CURRENT) == EV_NONE) {
        if (fd >= 0) close(fd);
        return lists;
    }
    Elf* elf = elf_begin(fd, ELF_C_READ, nullptr);
    for (Elf_Scn* section = nullptr; elf != nullptr && (section = elf_nextscn(elf, section)) != nullptr;) {
        GElf_Shdr header;
        // The entry size divides the section size below, so zero must be kept out.
        if (gelf_getshdr(section, &header) == nullptr || header.sh_type != SHT_DYNAMIC ||
            header.sh_entsize == 0)
            continue;
        Elf_Data* data = elf_getdata(section, nullptr);
        GElf_Dyn entry;
        for (size_t i = 0; data != nullptr && i < header.sh_size / header.sh_entsize &&
                           gelf_getdyn(data, static_cast<int>(i), &entry) != nullptr;
             ++i) {
            if (entry.d_tag != DT_RPATH && entry.d_tag != DT_RUNPATH) continue;
            // sh_link is the section index of the string table that d_val points into. The string
            // belongs to `elf`, so it is copied into `lists` before elf_end.
            if (const char* list = elf_strptr(elf, header.sh_link, entry.d_un.d_val)) lists.push_back(list);
        }
    }
    if (elf != nullptr) elf_end(elf);
    close(fd);
    return lists;
}

}  // namespace

bool programFindsRuntime(const std::string& path) {
    // $ORIGIN is the directory of the real file, so a program started through a symbolic link is
    // resolved first. If realpath fails, the absolute form of the path serves instead.
    char* real = realpath(path.c_str(), nullptr);
    std::string file = real != nullptr ? real : absolutePath(path);
    std::free(real);
    std::string origin = file.substr(0, file.rfind('/'));
    std::vector<std::string> directories;
    for (const std::string& list : searchLists(path)) appendDirectories(list, origin, directories);
    if (const char* libraryPath = std::getenv("LD_LIBRARY_PATH"))
        appendDirectories(libraryPath, origin, directories);
    directories.insert(directories.end(), std::begin(kSystemDirectories), std::end(kSystemDirectories));
    // The order of the directories does not matter here, as any hit gives the same answer.
    for (const std::string& directory : directories)
        if (access((directory + kRuntime).c_str(), R_OK) == 0) return true;
    return false;
}
