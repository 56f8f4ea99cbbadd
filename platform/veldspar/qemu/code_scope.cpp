/*
 * Judges code addresses by the file mapped there, using a cached copy of /proc/self/maps. The
 * queries go through findMapping, which rereads the map when the copy has no answer, and
 * fileInScope then applies the path rules. g_lock guards the copy and the program's path in every
 * public query. setCodeScope takes no lock, so it has to run before the queries start.
 */
#include "code_scope.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "qemu_api.h"

namespace {

struct Mapping_s {
    uint64_t start;
    uint64_t end;
    std::string file;
};

std::mutex g_lock;
std::vector<Mapping_s> g_mappings;  // by start
std::vector<std::string> g_libraries;
std::string g_libDirectory;
std::string g_program;

void readMappings() {
    g_mappings.clear();
    FILE* maps = std::fopen("/proc/self/maps", "re");
    if (maps == nullptr) return;
    char line[4352];
    while (std::fgets(line, sizeof line, maps) != nullptr) {
        unsigned long start = 0;
        unsigned long end = 0;
        int pathAt = 0;
        // Suppressed fields and %n do not add to sscanf's result, so a full match returns 2.
        // pathAt still 0 means the line ended before the path column.
        if (std::sscanf(line, "%lx-%lx %*s %*s %*s %*s %n", &start, &end, &pathAt) < 2 || pathAt == 0)
            continue;
        std::string file = line + pathAt;
        while (!file.empty() && (file.back() == '\n' || file.back() == ' ')) file.pop_back();
        g_mappings.push_back({start, end, file});
    }
    std::fclose(maps);
}

const Mapping_s* knownMappingAt(uint64_t address) {
    // upper_bound finds the first mapping that starts above the address, so only the one before it
    // can hold it. This relies on the kernel listing mappings in ascending order, as nothing sorts
    // them here.
    auto after = std::upper_bound(g_mappings.begin(), g_mappings.end(), address,
                                  [](uint64_t a, const Mapping_s& m) { return a < m.start; });
    if (after == g_mappings.begin()) return nullptr;
    const Mapping_s& found = *(after - 1);
    return address < found.end ? &found : nullptr;
}

// The pointer leads into g_mappings and is void after the next readMappings, so callers use it
// only while they hold g_lock.
const Mapping_s* findMapping(uint64_t address) {
    const Mapping_s* found = knownMappingAt(address);
    if (found != nullptr) return found;
    readMappings();
    return knownMappingAt(address);
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool namedInScope(const std::string& file) {
    std::string base = file.substr(file.rfind('/') + 1);
    for (const std::string& name : g_libraries)
        if (base == name || (startsWith(base, name) && base.compare(name.size(), 3, ".so") == 0)) return true;
    return false;
}

// "/lib" has no closing slash so that /lib64 and the like match too.
bool systemFile(const std::string& file) { return startsWith(file, "/lib") || startsWith(file, "/usr/"); }

bool fileInScope(const std::string& file) {
    // Turns away unnamed mappings and pseudo entries such as [heap] or [vdso].
    if (file.empty() || file[0] != '/') return false;
    if (g_program.empty()) {
        // Known from the first translation on; QEMU cannot tell it earlier.
        const char* program = qemu_plugin_path_to_binary();
        char* resolved = program != nullptr ? realpath(program, nullptr) : nullptr;
        g_program = resolved != nullptr ? resolved : (program != nullptr ? program : "");
        std::free(resolved);
        std::free(const_cast<char*>(program));
    }
    // This test comes before the directory rules, so a program that itself lives in /usr/bin stays
    // in scope.
    if (file == g_program || namedInScope(file)) return true;
    return !systemFile(file) && !startsWith(file, g_libDirectory + "/");
}

}  // namespace

void setCodeScope(const std::string& names, const std::string& libDirectory) {
    g_libDirectory = libDirectory;
    size_t start = 0;
    // The `<=` lets the last name end without a comma; empty names are dropped, so "a,,b" adds "a"
    // and "b".
    while (start <= names.size()) {
        size_t comma = names.find(',', start);
        if (comma == std::string::npos) comma = names.size();
        if (comma > start) g_libraries.push_back(names.substr(start, comma - start));
        start = comma + 1;
    }
}

bool codeInScope(uint64_t address) {
    std::lock_guard<std::mutex> guard(g_lock);
    const Mapping_s* mapping = findMapping(address);
    return mapping != nullptr && fileInScope(mapping->file);
}

uint64_t programBase() {
    std::lock_guard<std::mutex> guard(g_lock);
    // The second attempt follows a fresh read of the map. g_program stays empty until fileInScope
    // first fills it, and until then the answer is 0.
    for (int attempt = 0; attempt < 2; ++attempt) {
        for (const Mapping_s& mapping : g_mappings)
            if (!g_program.empty() && mapping.file == g_program) return mapping.start;
        readMappings();
    }
    return 0;
}

bool mappingAt(uint64_t address, uint64_t& start, uint64_t& end) {
    std::lock_guard<std::mutex> guard(g_lock);
    const Mapping_s* mapping = findMapping(address);
    if (mapping == nullptr) return false;
    start = mapping->start;
    end = mapping->end;
    return true;
}

bool moduleFileInScope(const std::string& file) {
    std::lock_guard<std::mutex> guard(g_lock);
    return fileInScope(file);
}

std::string mappedFileAt(uint64_t address) {
    std::lock_guard<std::mutex> guard(g_lock);
    const Mapping_s* mapping = findMapping(address);
    return mapping != nullptr ? mapping->file : "";
}
