#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// What a shared object's dynamic section and dynamic symbol table say.
struct DynamicSection {
    std::vector<std::string> needed;
    std::vector<std::string> searchPaths;            // DT_RPATH and DT_RUNPATH entries
    std::map<std::string, uint64_t> definedSymbols;  // exported name -> value
};

// Throws std::runtime_error when path is not a readable ELF file.
DynamicSection readDynamicSection(const std::string& path);
