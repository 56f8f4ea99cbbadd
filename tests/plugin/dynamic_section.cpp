/*
 * Walks the sections of an ELF file with libelf and gathers needed libraries, search paths and
 * exported symbols in one DynamicSection. readDynamicSection opens and checks the file, then
 * passes dynamic sections to readEntries and dynamic symbol tables to readSymbols. elf_version
 * must run before elf_begin, and the strings are copied into the result before elf_end frees
 * libelf's data.
 */
#include "dynamic_section.h"

#include <fcntl.h>
#include <gelf.h>
#include <stdexcept>
#include <unistd.h>

namespace {

void readEntries(Elf* elf, Elf_Scn* section, const GElf_Shdr& header, DynamicSection& result) {
    Elf_Data* data = elf_getdata(section, nullptr);
    for (size_t i = 0; data != nullptr && i < header.sh_size / header.sh_entsize; ++i) {
        GElf_Dyn entry;
        if (gelf_getdyn(data, static_cast<int>(i), &entry) == nullptr) continue;
        const char* text = nullptr;
        // For these tags d_val is an offset into the string table that sh_link names. Other tags
        // leave text null and are skipped.
        if (entry.d_tag == DT_NEEDED || entry.d_tag == DT_RPATH || entry.d_tag == DT_RUNPATH)
            text = elf_strptr(elf, header.sh_link, entry.d_un.d_val);
        if (text == nullptr) continue;
        (entry.d_tag == DT_NEEDED ? result.needed : result.searchPaths).push_back(text);
    }
}

void readSymbols(Elf* elf, Elf_Scn* section, const GElf_Shdr& header, DynamicSection& result) {
    Elf_Data* data = elf_getdata(section, nullptr);
    for (size_t i = 0; data != nullptr && i < header.sh_size / header.sh_entsize; ++i) {
        GElf_Sym symbol;
        if (gelf_getsym(data, static_cast<int>(i), &symbol) == nullptr) continue;
        int binding = GELF_ST_BIND(symbol.st_info);
        bool exported = binding == STB_GLOBAL || binding == STB_WEAK || binding == STB_GNU_UNIQUE;
        // An undefined symbol is an import, and a local one cannot be linked against from outside.
        if (symbol.st_shndx == SHN_UNDEF || !exported) continue;
        result.definedSymbols[elf_strptr(elf, header.sh_link, symbol.st_name)] = symbol.st_value;
    }
}

}  // namespace

DynamicSection readDynamicSection(const std::string& path) {
    elf_version(EV_CURRENT);
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) throw std::runtime_error("cannot open " + path);
    Elf* elf = elf_begin(fd, ELF_C_READ, nullptr);
    if (elf == nullptr || elf_kind(elf) != ELF_K_ELF) {
        if (elf != nullptr) elf_end(elf);
        close(fd);
        throw std::runtime_error(path + " is not an ELF file");
    }
    DynamicSection result;
    for (Elf_Scn* section = elf_nextscn(elf, nullptr); section != nullptr;
         section = elf_nextscn(elf, section)) {
        GElf_Shdr header;
        // Both readers divide by sh_entsize, so a section without fixed-size entries must stop
        // here.
        if (gelf_getshdr(section, &header) == nullptr || header.sh_entsize == 0) continue;
        if (header.sh_type == SHT_DYNAMIC) readEntries(elf, section, header, result);
        if (header.sh_type == SHT_DYNSYM) readSymbols(elf, section, header, result);
    }
    elf_end(elf);
    close(fd);
    return result;
}
