// libveldspar-symbols.so: frame descriptions "0x<16 hex digits> in FUNCTION
// at FILE:LINE", read from the process's own modules with libdwfl. What
// cannot be found reads "??": "0x0000000000000010 in ?? at ??:0".
#include <cxxabi.h>
#include <elfutils/libdw.h>
#include <elfutils/libdwfl.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "export.h"
#include "symbolizer.h"

namespace {

std::mutex g_dwflLock;
Dwfl* g_dwfl = nullptr;
// Descriptions already made; a report of the modules may change them. Never
// destroyed: this library is loaded after the runtime registered the exit
// handler that stops the callbacks, so a static destructor of it would run
// first, while reports are still being made.
std::unordered_map<uint64_t, std::string>& g_descriptions = *new std::unordered_map<uint64_t, std::string>();

const Dwfl_Callbacks kCallbacks = {dwfl_linux_proc_find_elf, dwfl_standard_find_debuginfo,
                                   nullptr, nullptr};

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

std::string demangled(const char* name) {
    int status = -1;
    char* plain = name[0] == '_' && name[1] == 'Z'
                      ? abi::__cxa_demangle(name, nullptr, nullptr, &status)
                      : nullptr;
    std::string text = status == 0 ? plain : name;
    std::free(plain);
    return text;
}

// dwfl_module_getsrc finds a compilation unit through .debug_aranges, which
// clang does not emit; then each unit's own address ranges are searched.
bool sourceLine(Dwfl_Module* module, Dwarf_Addr address, std::string& file, int& line) {
    if (Dwfl_Line* source = dwfl_module_getsrc(module, address)) {
        if (const char* name = dwfl_lineinfo(source, nullptr, &line, nullptr, nullptr, nullptr)) {
            file = name;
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
        file = name;
        return true;
    }
    return false;
}

std::string describe(uint64_t address, Dwfl_Module* module) {
    std::string function = "??";
    std::string file = "??";
    int line = 0;
    if (module != nullptr) {
        // A return address is the instruction after the call; the call's
        // line is that of the byte before it.
        Dwarf_Addr lookup = address - 1;
        if (const char* name = dwfl_module_addrname(module, lookup)) function = demangled(name);
        if (!sourceLine(module, lookup, file, line)) {
            file = "??";
            line = 0;
        }
    }
    return frameAddressText(address) + " in " + function + " at " + file + ":" + std::to_string(line);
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
