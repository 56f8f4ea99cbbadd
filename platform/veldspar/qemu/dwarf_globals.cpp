/*
 * Finds the global that holds an address, from DWARF read through libdwfl. globalAt picks the
 * module, has readGlobals walk its units on first use, searches the resulting table and lets
 * describePart name the part that was hit. The libdwfl session and the tables are shared by all
 * callers under g_lock. A table is kept for good once it is made.
 */
#include "dwarf_globals.h"

#include <dwarf.h>
#include <elfutils/libdw.h>
#include <elfutils/libdwfl.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "code_scope.h"
#include "dwarf_types.h"
#include "module_files.h"
#include "object_layout.h"

namespace {

// `start` is a run-time address, with the module's load bias already added.
struct Global_s {
    uint64_t start;
    uint64_t size;
    std::string name;
    TypeLayout_s layout;
    std::vector<ByteRange_s> atomic;  // offsets within it
};

std::mutex g_lock;
Dwfl* g_dwfl = nullptr;
const Dwfl_Callbacks kCallbacks = {findModuleFile, findModuleDebugFile, nullptr, nullptr};
// Each module read, by its low address, with its globals by start.
std::map<uint64_t, std::vector<Global_s>>& g_modules = *new std::map<uint64_t, std::vector<Global_s>>();

// Reports into the same session each time: modules seen again are kept, and dwfl_report_end drops
// those no longer mapped.
void reportModules() {
    if (g_dwfl == nullptr) g_dwfl = dwfl_begin(&kCallbacks);
    if (g_dwfl == nullptr) return;
    dwfl_report_begin(g_dwfl);
    dwfl_linux_proc_report(g_dwfl, getpid());
    dwfl_report_end(g_dwfl, nullptr, nullptr);
}

// Takes only a location made of one operation that gives a fixed address. Locals in registers or
// on the frame use other operations and are refused. The result is the address from the file,
// before the bias.
bool fixedAddress(Dwarf_Die* variable, Dwarf_Addr& address) {
    Dwarf_Attribute attribute;
    Dwarf_Op* ops = nullptr;
    size_t count = 0;
    if (dwarf_attr(variable, DW_AT_location, &attribute) == nullptr ||
        dwarf_getlocation(&attribute, &ops, &count) != 0 || count != 1)
        return false;
    if (ops[0].atom == DW_OP_addr) {
        address = ops[0].number;
        return true;
    }
    // DWARF 5 as clang writes it: an index into .debug_addr.
    Dwarf_Attribute indexed;
    return (ops[0].atom == DW_OP_addrx || ops[0].atom == DW_OP_GNU_addr_index) &&
           dwarf_getlocation_attr(&attribute, &ops[0], &indexed) == 0 &&
           dwarf_formaddr(&indexed, &address) == 0;
}

void addVariable(Dwarf_Die* die, const std::string& scope, Dwarf_Addr bias, bool cxx,
                 std::vector<Global_s>& out) {
    Dwarf_Addr address = 0;
    Dwarf_Attribute attribute;
    Dwarf_Die type;
    // dwarf_attr_integrate also follows a definition back to its declaration. A static member
    // defined outside its class, such as `int Counter::hits;`, carries its name and type only
    // there.
    const char* name = dwarf_formstring(dwarf_attr_integrate(die, DW_AT_name, &attribute));
    if (name == nullptr || !fixedAddress(die, address) ||
        dwarf_formref_die(dwarf_attr_integrate(die, DW_AT_type, &attribute), &type) == nullptr)
        return;
    Dwarf_Word size = 0;
    // A type of unknown or zero size could not hold any address, so it gets no entry.
    if (dwarf_aggregate_size(&type, &size) != 0 || size == 0) return;
    Global_s global{address + bias, size, scope + name, layoutOfType(&type, cxx), {}};
    atomicBytes(&type, 0, global.atomic);
    out.push_back(std::move(global));
}

void walk(Dwarf_Die* parent, const std::string& scope, Dwarf_Addr bias, bool cxx,
          std::vector<Global_s>& out) {
    Dwarf_Die child;
    if (dwarf_child(parent, &child) != 0) return;
    do {
        int tag = dwarf_tag(&child);
        if (tag == DW_TAG_variable) {
            addVariable(&child, scope, bias, cxx, out);
        } else if (tag == DW_TAG_namespace) {
            // An unnamed namespace adds nothing to the scope: `hidden` in one inside ns is listed
            // as "ns::hidden".
            const char* name = dwarf_diename(&child);
            walk(&child, scope + (name != nullptr ? std::string(name) + "::" : std::string()), bias, cxx,
                 out);
        } else if (tag == DW_TAG_subprogram || tag == DW_TAG_lexical_block) {
            // Functions and blocks are entered for their static variables, but add no name: a
            // static `calls` in a function of ns becomes "ns::calls". Ordinary locals met on the
            // way fail in fixedAddress.
            walk(&child, scope, bias, cxx, out);
        }
    } while (dwarf_siblingof(&child, &child) == 0);
}

std::vector<Global_s> readGlobals(Dwfl_Module* module) {
    std::vector<Global_s> globals;
    Dwarf_Addr bias = 0;
    Dwarf_Die* unit = nullptr;
    while ((unit = dwfl_module_nextcu(module, unit, &bias)) != nullptr) {
        int language = dwarf_srclang(unit);
        // `cxx` affects only how types are spelled; any language not listed here gets the C
        // spelling.
        bool cxx = language == DW_LANG_C_plus_plus || language == DW_LANG_C_plus_plus_11 ||
                   language == DW_LANG_C_plus_plus_14 || language == DW_LANG_C_plus_plus_03;
        walk(unit, "", bias, cxx, globals);
    }
    // globalAt's binary search needs this order.
    std::sort(globals.begin(), globals.end(),
              [](const Global_s& a, const Global_s& b) { return a.start < b.start; });
    return globals;
}

// `low` is the key into g_modules and is meaningful only when a module is returned. The range
// check holds the address to the module's own bounds, whatever dwfl_addrmodule matched.
Dwfl_Module* moduleAt(uint64_t address, Dwarf_Addr& low) {
    Dwfl_Module* module = g_dwfl != nullptr ? dwfl_addrmodule(g_dwfl, address) : nullptr;
    Dwarf_Addr high = 0;
    const char* file =
        module != nullptr ? dwfl_module_info(module, nullptr, &low, &high, nullptr, nullptr, nullptr, nullptr)
                          : nullptr;
    if (file == nullptr || address < low || address >= high) return nullptr;
    return module;
}

const std::vector<Global_s>* globalsAt(uint64_t address) {
    if (g_dwfl == nullptr) reportModules();
    Dwarf_Addr low = 0;
    Dwfl_Module* module = moduleAt(address, low);
    if (module == nullptr) {
        // A library loaded since the last report.
        reportModules();
        module = moduleAt(address, low);
    }
    if (module == nullptr) return nullptr;
    auto known = g_modules.find(low);
    if (known != g_modules.end()) return &known->second;
    const char* file =
        dwfl_module_info(module, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    // The entry is made before the scope check, so a module out of scope keeps an empty table and
    // is not looked at again. References into a std::map stay valid when other modules are added.
    std::vector<Global_s>& globals = g_modules[low];
    if (file != nullptr && moduleFileInScope(file)) globals = readGlobals(module);
    return &globals;
}

}  // namespace

bool globalAt(uint64_t address, uint64_t size, GlobalAt_s& found) {
    std::lock_guard<std::mutex> guard(g_lock);
    const std::vector<Global_s>* globals = globalsAt(address);
    if (globals == nullptr) return false;
    auto after = std::upper_bound(globals->begin(), globals->end(), address,
                                  [](uint64_t a, const Global_s& g) { return a < g.start; });
    if (after == globals->begin()) return false;
    const Global_s& global = *(after - 1);
    if (address >= global.start + global.size) return false;
    // The members borrow their names from the stored global through c_str(), so this vector and
    // the table must both outlive the describePart call. g_lock, held throughout, sees to the
    // table.
    std::vector<veldspar_heap_member> members;
    for (const LayoutMember_s& member : global.layout.members)
        members.push_back({member.offset, member.size, member.elementSize, member.name.c_str()});
    ObjectLayout_s layout{global.layout.type.c_str(), global.layout.typeSize, 0, members.data(),
                          members.size()};
    describePart(layout, global.name, true, global.size, address - global.start, found.variable);
    found.offset = address - global.start;
    found.atomic = false;
    // Any overlap counts. With an atomic at offset 8 of size 4, an 8-byte access at offset 4 gives
    // 4 < 12 and 8 < 12, so it is atomic although it starts outside the range.
    for (const ByteRange_s& range : global.atomic)
        if (found.offset < range.offset + range.size && range.offset < found.offset + size)
            found.atomic = true;
    return true;
}
