/*
 * Tells whether a file is ELF and, for 64-bit x86-64 files, collects the libraries it needs and
 * its library search directories. The header leads to the program headers, those to the dynamic
 * entries, and these to the string table that holds the names. A dynamic section that cannot be
 * read is not an error: the lists simply stay empty and the file keeps its classification.
 */
#include "elf_file.h"

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace {

// Bounds what a corrupt header can make us read.
const std::size_t kMaxTableBytes = 16 << 20;

// pread may deliver less than asked, so the loop continues from where it stopped. End of file
// counts as failure, which makes a truncated table fail as a whole.
bool readAt(int fd, uint64_t offset, void* buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t got =
            pread(fd, static_cast<char*>(buffer) + done, size - done, static_cast<off_t>(offset + done));
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// The file offset of a loaded address, through the segment that maps it.
bool offsetOf(const std::vector<Elf64_Phdr>& segments, uint64_t address, uint64_t& offset) {
    // With p_vaddr 0x1000, p_offset 0x400 and p_filesz 0x500, address 0x1234 gives offset 0x634.
    // The bound is p_filesz because memory beyond it has no bytes in the file.
    for (const Elf64_Phdr& segment : segments)
        if (segment.p_type == PT_LOAD && address >= segment.p_vaddr &&
            address < segment.p_vaddr + segment.p_filesz) {
            offset = address - segment.p_vaddr + segment.p_offset;
            return true;
        }
    return false;
}

std::string directoryOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string expandedOrigin(std::string entry, const std::string& origin) {
    for (const char* token : {"${ORIGIN}", "$ORIGIN"}) {
        std::size_t at = 0;
        while ((at = entry.find(token, at)) != std::string::npos) {
            entry.replace(at, std::strlen(token), origin);
            // Continues after the inserted text, so a directory whose own name contains the token
            // cannot make the loop endless.
            at += origin.size();
        }
    }
    return entry;
}

std::vector<std::string> searchDirectories(const char* text, const std::string& origin) {
    std::vector<std::string> directories;
    std::string list(text);
    std::size_t start = 0;
    // Empty elements are dropped: "a::b" gives a and b. The last element sets start to size + 1,
    // which ends the loop.
    while (start <= list.size()) {
        std::size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        if (end > start) directories.push_back(expandedOrigin(list.substr(start, end - start), origin));
        start = end + 1;
    }
    return directories;
}

void readDynamic(int fd, const Elf64_Ehdr& header, const std::string& path, ElfFile_s& file) {
    if (header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum * sizeof(Elf64_Phdr) > kMaxTableBytes)
        return;
    std::vector<Elf64_Phdr> segments(header.e_phnum);
    if (!readAt(fd, header.e_phoff, segments.data(), segments.size() * sizeof(Elf64_Phdr))) return;
    for (const Elf64_Phdr& segment : segments) {
        if (segment.p_type != PT_DYNAMIC) continue;
        if (segment.p_filesz > kMaxTableBytes) return;
        std::vector<Elf64_Dyn> entries(segment.p_filesz / sizeof(Elf64_Dyn));
        if (!readAt(fd, segment.p_offset, entries.data(), entries.size() * sizeof(Elf64_Dyn))) return;
        uint64_t tableAddress = 0;
        uint64_t tableSize = 0;
        // Names are stored as offsets into the string table, which may be listed after them, so
        // one pass locates the table and a second resolves the names.
        for (const Elf64_Dyn& entry : entries) {
            if (entry.d_tag == DT_STRTAB) tableAddress = entry.d_un.d_ptr;
            if (entry.d_tag == DT_STRSZ) tableSize = entry.d_un.d_val;
        }
        uint64_t tableOffset = 0;
        if (tableSize == 0 || tableSize > kMaxTableBytes || !offsetOf(segments, tableAddress, tableOffset))
            return;
        std::string strings(tableSize, '\0');
        if (!readAt(fd, tableOffset, &strings[0], strings.size())) return;
        std::string origin = directoryOf(path);
        for (const Elf64_Dyn& entry : entries) {
            if (entry.d_tag == DT_NULL) break;
            // Applied before the tag is known: an entry whose value is no string offset, such as a
            // large address, is skipped here or ignored below.
            if (entry.d_un.d_val >= strings.size()) continue;
            // The string's own terminator ends the text even if the table lacks a final zero byte.
            const char* text = strings.c_str() + entry.d_un.d_val;
            if (entry.d_tag == DT_NEEDED) file.needed.push_back(text);
            if (entry.d_tag == DT_RPATH) file.rpath = searchDirectories(text, origin);
            if (entry.d_tag == DT_RUNPATH) file.runpath = searchDirectories(text, origin);
        }
    }
}

}  // namespace

bool readElfFile(const std::string& path, ElfFile_s& file) {
    file = ElfFile_s{};
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    Elf64_Ehdr header;
    // Only the identification bytes are read at first, so a 32-bit file of just its 52-byte
    // header, shorter than the 64-bit one, is still recognised as ELF.
    bool elf = readAt(fd, 0, &header, EI_NIDENT) && std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0;
    if (elf && header.e_ident[EI_CLASS] == ELFCLASS64 && readAt(fd, 0, &header, sizeof header) &&
        header.e_machine == EM_X86_64) {
        file.x86_64 = true;
        readDynamic(fd, header, path, file);
    }
    close(fd);
    return elf;
}
