// libveldspar-symbols.so: frame descriptions "0x<16 hex digits> in FUNCTION
// at FILE:LINE", read from the process's own modules with libdwfl. The
// function comes from the ELF symbol tables, the file and line from DWARF,
// "??" and 0 where they are unknown. A frame in a module with neither reads
// "0x00007f54348d44a3 in libstdc++.so.6+0xd44a3" (the name the loader found
// the module by, and the address less its load bias); one outside every
// module reads
// "0x0000000000000010 in ?? at ??:0". An address in code inlined into its
// function names the innermost inlined function with its place, then each
// function it was inlined into with the place of the call, each on a line of
// its own under the address (a report prints the description after
// "    #0  ", eight characters as "    #11 " is):
// "0x... in bump_counter at /src/inlined.c:4\n        inlined into worker at /src/inlined.c:7".
#include <cxxabi.h>
#include <dwarf.h>
#include <elfutils/libdw.h>
#include <elfutils/libdwfl.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>
#include <unordered_map>

#include "export.h"
#include "module_files.h"
#include "site.h"
#include "source_path.h"
#include "symbolizer.h"

namespace {

std::mutex g_dwflLock;
Dwfl* g_dwfl = nullptr;
// Descriptions already made; a report of the modules may change them. Never
// destroyed: this library is loaded after the runtime registered the exit
// handler that stops the callbacks, so a static destructor of it would run
// first, while reports are still being made.
std::unordered_map<uint64_t, std::string>& g_descriptions = *new std::unordered_map<uint64_t, std::string>();

const Dwfl_Callbacks kCallbacks = {findModuleFile, findModuleDebugFile, nullptr, nullptr};

// Reporting again also picks up libraries loaded since the last report.
void reportModules() {
    if (g_dwfl == nullptr) g_dwfl = dwfl_begin(&kCallbacks);
    if (g_dwfl == nullptr) return;
    g_descriptions.clear();
    dwfl_report_begin(g_dwfl);
    dwfl_linux_proc_report(g_dwfl, getpid());
    dwfl_report_end(g_dwfl, nullptr, nullptr);
}

// dwfl_addrmodule may answer with a module that ends below the address, as
// for a library loaded after the last report just above another's end.
Dwfl_Module* moduleAt(Dwarf_Addr address) {
    Dwfl_Module* module = g_dwfl != nullptr ? dwfl_addrmodule(g_dwfl, address) : nullptr;
    Dwarf_Addr low = 0;
    Dwarf_Addr high = 0;
    if (module == nullptr ||
        dwfl_module_info(module, nullptr, &low, &high, nullptr, nullptr, nullptr, nullptr) == nullptr)
        return nullptr;
    return low <= address && address < high ? module : nullptr;
}

std::string demangled(const char* symbol) {
    std::string name = symbol;
    const size_t suffix = sizeof VELDSPAR_OWN_COPY_SUFFIX - 1;
    if (name.size() > suffix && name.compare(name.size() - suffix, suffix, VELDSPAR_OWN_COPY_SUFFIX) == 0)
        name.resize(name.size() - suffix);
    int status = -1;
    char* plain = name.compare(0, 2, "_Z") == 0 ? abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status)
                                                : nullptr;
    std::string text = status == 0 ? plain : name;
    std::free(plain);
    return text;
}

// libdw joins a line table's file to its include directory, which may itself
// be relative to the unit's compile directory. A relative compile directory
// (glibc's "./nptl") is already in the name libdw gives, as the first
// include directory, and joining it again would repeat it.
std::string unitFile(Dwarf_Die* unit, const char* name) {
    Dwarf_Attribute attribute;
    const char* directory =
        unit != nullptr ? dwarf_formstring(dwarf_attr(unit, DW_AT_comp_dir, &attribute)) : nullptr;
    return directory != nullptr && directory[0] == '/' ? joinedSourcePath(name, directory)
                                                       : lexicallyNormalPath(name);
}

// Where a source line was found: its unit and the module's bias.
struct SourceUnit_s {
    Dwarf_Die* unit = nullptr;
    Dwarf_Addr bias = 0;
};

// dwfl_module_getsrc finds a compilation unit through .debug_aranges, which
// clang does not emit; then each unit's own address ranges are searched.
bool sourceLine(Dwfl_Module* module, Dwarf_Addr address, std::string& file, int& line, SourceUnit_s& found) {
    if (Dwfl_Line* source = dwfl_module_getsrc(module, address)) {
        if (const char* name = dwfl_lineinfo(source, nullptr, &line, nullptr, nullptr, nullptr)) {
            found.unit = dwfl_linecu(source);
            dwfl_module_getdwarf(module, &found.bias);
            file = unitFile(found.unit, name);
            return true;
        }
    }
    Dwarf_Addr bias = 0;
    Dwarf_Die* unit = nullptr;
    while ((unit = dwfl_module_nextcu(module, unit, &bias)) != nullptr) {
        if (dwarf_haspc(unit, address - bias) != 1) continue;
        Dwarf_Line* source = dwarf_getsrc_die(unit, address - bias);
        const char* name = source != nullptr ? dwarf_linesrc(source, nullptr, nullptr) : nullptr;
        if (name == nullptr || dwarf_lineno(source, &line) != 0) return false;
        file = unitFile(unit, name);
        found = {unit, bias};
        return true;
    }
    return false;
}

// A C++ function by its demangled linkage name, else by its DWARF name.
std::string inlinedName(Dwarf_Die* scope) {
    Dwarf_Attribute attribute;
    const char* linkage = dwarf_formstring(dwarf_attr_integrate(scope, DW_AT_linkage_name, &attribute));
    if (linkage == nullptr)
        linkage = dwarf_formstring(dwarf_attr_integrate(scope, DW_AT_MIPS_linkage_name, &attribute));
    if (linkage != nullptr) return demangled(linkage);
    const char* name = dwarf_diename(scope);
    return name != nullptr ? name : "??";
}

// Where an inlined call was made, in the function it was inlined into.
std::string callPlace(Dwarf_Die* unit, Dwarf_Die* scope) {
    Dwarf_Attribute attribute;
    Dwarf_Word fileIndex = 0;
    Dwarf_Word line = 0;
    Dwarf_Files* files = nullptr;
    size_t count = 0;
    const char* file = nullptr;
    if (dwarf_formudata(dwarf_attr(scope, DW_AT_call_file, &attribute), &fileIndex) == 0 &&
        dwarf_getsrcfiles(unit, &files, &count) == 0 && fileIndex < count)
        file = dwarf_filesrc(files, fileIndex, nullptr, nullptr);
    dwarf_formudata(dwarf_attr(scope, DW_AT_call_line, &attribute), &line);
    return (file != nullptr ? unitFile(unit, file) : "??") + ":" + std::to_string(line);
}

// For an address in code inlined into its function: the innermost function
// inlined, and after its place each function it was inlined into with the
// place of the call, innermost first; the last is the function itself, whose
// name the symbol table gives.
struct InlineChain_s {
    std::string innermost;
    std::vector<std::string> places;   // of each inlined call, innermost first
    std::vector<std::string> callers;  // the inlined functions they were made in, but the outermost
};

// A unit's inlined calls, found in one walk of its entries: looking each
// address up with dwarf_getscopes walks them again every time, which
// slowed the first report of each frame enough to change what the threads
// do meanwhile.
struct InlinedCall_s {
    Dwarf_Addr low;
    Dwarf_Addr high;
    Dwarf_Off entry;
    int depth;  // among the inlined calls holding it
};

std::unordered_map<const void*, std::vector<InlinedCall_s>>& g_inlinedCalls =
    *new std::unordered_map<const void*, std::vector<InlinedCall_s>>();

void listInlinedCalls(Dwarf_Die* parent, int depth, std::vector<InlinedCall_s>& calls) {
    Dwarf_Die child;
    if (dwarf_child(parent, &child) != 0) return;
    do {
        int tag = dwarf_tag(&child);
        if (tag == DW_TAG_inlined_subroutine) {
            Dwarf_Addr base = 0;
            Dwarf_Addr low = 0;
            Dwarf_Addr high = 0;
            for (ptrdiff_t next = 0; (next = dwarf_ranges(&child, next, &base, &low, &high)) > 0;)
                calls.push_back({low, high, dwarf_dieoffset(&child), depth});
            listInlinedCalls(&child, depth + 1, calls);
        } else if (tag == DW_TAG_subprogram || tag == DW_TAG_lexical_block || tag == DW_TAG_namespace ||
                   tag == DW_TAG_structure_type || tag == DW_TAG_class_type) {
            listInlinedCalls(&child, depth, calls);
        }
    } while (dwarf_siblingof(&child, &child) == 0);
}

const std::vector<InlinedCall_s>& inlinedCallsOf(Dwarf_Die* unit) {
    auto known = g_inlinedCalls.find(unit->addr);
    if (known != g_inlinedCalls.end()) return known->second;
    std::vector<InlinedCall_s>& calls = g_inlinedCalls[unit->addr];
    listInlinedCalls(unit, 0, calls);
    return calls;
}

bool inlineChain(const SourceUnit_s& source, Dwarf_Addr address, InlineChain_s& chain) {
    if (source.unit == nullptr) return false;
    Dwarf_Addr pc = address - source.bias;
    std::vector<InlinedCall_s> holding;
    for (const InlinedCall_s& call : inlinedCallsOf(source.unit))
        if (pc >= call.low && pc < call.high) holding.push_back(call);
    if (holding.empty()) return false;
    std::sort(holding.begin(), holding.end(),
              [](const InlinedCall_s& a, const InlinedCall_s& b) { return a.depth > b.depth; });
    Dwarf* debug = dwarf_cu_getdwarf(source.unit->cu);
    std::vector<Dwarf_Die> scopes(holding.size());
    for (size_t i = 0; i < holding.size(); ++i)
        if (dwarf_offdie(debug, holding[i].entry, &scopes[i]) == nullptr) return false;
    chain.innermost = inlinedName(&scopes[0]);
    for (size_t i = 0; i < scopes.size(); ++i) {
        chain.places.push_back(callPlace(source.unit, &scopes[i]));
        if (i + 1 < scopes.size()) chain.callers.push_back(inlinedName(&scopes[i + 1]));
    }
    return true;
}

struct LoadedName_s {
    Dwarf_Addr bias;
    std::string name;
};

int findLoadedName(dl_phdr_info* info, size_t, void* data) {
    auto* loaded = static_cast<LoadedName_s*>(data);
    if (info->dlpi_addr != loaded->bias || info->dlpi_name == nullptr || info->dlpi_name[0] == '\0') return 0;
    loaded->name = info->dlpi_name;
    return 1;
}

// The name the loader found the module by ("libstdc++.so.6", as ldd shows
// it), not the file /proc's maps resolve it to ("libstdc++.so.6.0.30").
std::string moduleOffsetText(Dwfl_Module* module, uint64_t address) {
    Dwarf_Addr low = 0;
    const char* path = dwfl_module_info(module, nullptr, &low, nullptr, nullptr, nullptr, nullptr, nullptr);
    Dwarf_Addr bias = 0;
    if (dwfl_module_getelf(module, &bias) == nullptr) bias = low;
    LoadedName_s loaded{bias, path != nullptr ? path : "??"};
    dl_iterate_phdr(findLoadedName, &loaded);
    size_t slash = loaded.name.rfind('/');
    char offset[24];
    std::snprintf(offset, sizeof offset, "+0x%" PRIx64, static_cast<uint64_t>(address - bias));
    return loaded.name.substr(slash == std::string::npos ? 0 : slash + 1) + offset;
}

std::string describe(uint64_t address, Dwfl_Module* module) {
    std::string function = "??";
    std::string file = "??";
    int line = 0;
    bool hasSource = false;
    SourceUnit_s source;
    if (module != nullptr) {
        // A return address is the instruction after the call; the call's
        // line is that of the byte before it.
        Dwarf_Addr lookup = address - 1;
        const char* name = dwfl_module_addrname(module, lookup);
        hasSource = sourceLine(module, lookup, file, line, source);
        if (name == nullptr && !hasSource)
            return frameAddressText(address) + " in " + moduleOffsetText(module, address);
        if (name != nullptr) function = demangled(name);
        if (!hasSource) {
            file = "??";
            line = 0;
        }
    }
    std::string place = file + ":" + std::to_string(line);
    InlineChain_s chain;
    if (!hasSource || !inlineChain(source, address - 1, chain))
        return frameAddressText(address) + " in " + function + " at " + place;
    // chain.places[i] is where the i-th inlined function was called, in
    // chain.callers[i], or in the function itself past the last caller.
    std::string text = frameAddressText(address) + " in " + chain.innermost + " at " + place;
    for (size_t i = 0; i < chain.places.size(); ++i)
        text += "\n        inlined into " + (i < chain.callers.size() ? chain.callers[i] : function) +
                " at " + chain.places[i];
    return text;
}

}  // namespace

extern "C" VELDSPAR_EXPORT void veldsparDescribeFrames(const std::vector<uint64_t>& addresses,
                                                       std::vector<std::string>& descriptions) {
    std::lock_guard<std::mutex> guard(g_dwflLock);
    if (g_dwfl == nullptr) reportModules();
    bool reported = false;
    for (uint64_t address : addresses) {
        auto known = g_descriptions.find(address);
        if (known != g_descriptions.end()) {
            descriptions.push_back(known->second);
            continue;
        }
        Dwfl_Module* module = moduleAt(address - 1);
        if (module == nullptr && !reported && g_dwfl != nullptr) {
            reportModules();
            reported = true;
            module = moduleAt(address - 1);
        }
        std::string description = describe(address, module);
        // An address outside every module may belong to one loaded later.
        if (module != nullptr) g_descriptions.emplace(address, description);
        descriptions.push_back(description);
    }
}
