// Frame descriptions "0x<16 hex digits> in FUNCTION at FILE:LINE", read from
// the process's own modules with libdwfl. What cannot be found reads "??":
// "0x0000000000000010 in ?? at ??:0".
#include <cxxabi.h>
#include <elfutils/libdw.h>
#include <elfutils/libdwfl.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "export.h"
#include "veldspar.h"

namespace {

std::mutex g_dwflLock;
Dwfl* g_dwfl = nullptr;

const Dwfl_Callbacks kCallbacks = {dwfl_linux_proc_find_elf, dwfl_standard_find_debuginfo,
                                   nullptr, nullptr};

// Reporting again also picks up libraries loaded since the last report.
void reportModules() {
    if (g_dwfl == nullptr) g_dwfl = dwfl_begin(&kCallbacks);
    if (g_dwfl == nullptr) return;
    dwfl_report_begin(g_dwfl);
    dwfl_linux_proc_report(g_dwfl, getpid());
    dwfl_report_end(g_dwfl, nullptr, nullptr);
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
    char head[32];
    std::snprintf(head, sizeof head, "0x%016" PRIx64, address);
    return std::string(head) + " in " + function + " at " + file + ":" + std::to_string(line);
}

}  // namespace

extern "C" VELDSPAR_EXPORT void THREAD_GetBacktraceSymbols(const std::vector<uint64_t>& addresses,
                                                           std::vector<std::string>& descriptions) {
    std::lock_guard<std::mutex> guard(g_dwflLock);
    if (g_dwfl == nullptr) reportModules();
    std::vector<Dwfl_Module*> modules(addresses.size(), nullptr);
    bool reported = false;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        if (g_dwfl != nullptr) modules[i] = dwfl_addrmodule(g_dwfl, addresses[i] - 1);
        if (modules[i] == nullptr && !reported && g_dwfl != nullptr) {
            reportModules();
            reported = true;
            for (std::size_t j = 0; j <= i; ++j) modules[j] = dwfl_addrmodule(g_dwfl, addresses[j] - 1);
        }
    }
    for (std::size_t i = 0; i < addresses.size(); ++i)
        descriptions.push_back(describe(addresses[i], modules[i]));
}
