// What the loader would read of an ELF file to run it: its machine, and the
// libraries it needs with the directories to look for them in. Read through
// the program headers, which a stripped file keeps, with no library of its
// own, so that code inside the analysed program can use it too.
#pragma once

#include <string>
#include <vector>

struct ElfFile_s {
    bool x86_64;                       // a 64-bit x86-64 file, one qemu-x86_64 runs
    std::vector<std::string> needed;   // DT_NEEDED, in order
    std::vector<std::string> rpath;    // DT_RPATH's directories, $ORIGIN expanded
    std::vector<std::string> runpath;  // DT_RUNPATH's directories, $ORIGIN expanded
};

// False when `path` cannot be read or is not an ELF file.
bool readElfFile(const std::string& path, ElfFile_s& file);
