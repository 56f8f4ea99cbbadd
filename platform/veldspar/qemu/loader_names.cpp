/*
 * Replaces the module name in a frame description by the name the guest's loader used.
 * withLoaderName looks in a table guarded by g_lock, and on a miss walks the loader's link map in
 * guest memory to add to it. Entries are not removed, so libraries loaded later are picked up by
 * the next miss.
 */
#include "loader_names.h"

#include <elf.h>
#include <link.h>

#include <cstdlib>
#include <map>
#include <mutex>

#include "code_scope.h"

namespace {

std::mutex g_lock;
// By the resolved file's name, the loader's name.
std::map<std::string, std::string>& g_names = *new std::map<std::string, std::string>();

// Without a slash, rfind gives npos, and npos + 1 is 0: the whole string is kept.
std::string baseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

const r_debug* guestDebug() {
    uint64_t base = programBase();
    if (base == 0) return nullptr;
    auto* header = reinterpret_cast<const Elf64_Ehdr*>(base);
    auto* programHeaders = reinterpret_cast<const Elf64_Phdr*>(base + header->e_phoff);
    // A position-independent executable's p_vaddr is relative to its base; an ET_EXEC one is
    // already absolute.
    uint64_t bias = header->e_type == ET_DYN ? base : 0;
    for (int i = 0; i < header->e_phnum; ++i) {
        if (programHeaders[i].p_type != PT_DYNAMIC) continue;
        for (auto* entry = reinterpret_cast<const Elf64_Dyn*>(bias + programHeaders[i].p_vaddr);
             entry->d_tag != DT_NULL; ++entry)
            if (entry->d_tag == DT_DEBUG) return reinterpret_cast<const r_debug*>(entry->d_un.d_ptr);
    }
    return nullptr;
}

void readLinkMap() {
    const r_debug* debug = guestDebug();
    for (const link_map* map = debug != nullptr ? debug->r_map : nullptr; map != nullptr; map = map->l_next) {
        // Skips entries without an absolute path, such as the main program's empty name.
        if (map->l_name == nullptr || map->l_name[0] != '/') continue;
        char* resolved = realpath(map->l_name, nullptr);
        if (resolved != nullptr) g_names[baseName(resolved)] = baseName(map->l_name);
        std::free(resolved);
    }
}

}  // namespace

std::string withLoaderName(const std::string& description) {
    size_t in = description.find(" in ");
    size_t offset = description.rfind("+0x");
    if (in == std::string::npos || offset == std::string::npos || offset < in ||
        description.find(" at ", in) != std::string::npos)
        return description;
    // For "0x7f in libc.so.6+0x10", `in` is 4 and `offset` 17, so 9 characters from 8 on give
    // "libc.so.6".
    std::string module = description.substr(in + 4, offset - in - 4);
    std::lock_guard<std::mutex> guard(g_lock);
    auto known = g_names.find(module);
    if (known == g_names.end()) {
        readLinkMap();
        known = g_names.find(module);
    }
    if (known == g_names.end()) return description;
    return description.substr(0, in + 4) + known->second + description.substr(offset);
}
