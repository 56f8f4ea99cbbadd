// The pass's registration calls, made from each module's constructor and
// destructor. Memory follows what is loaded, not how often modules were
// loaded: a registration replaces the table of globals, and the replaced ones
// are freed at once unless a thread is inside a callback, the only place the
// runtime reads them (globalAt); an unregistering module's site records go
// with it, unless exit has begun, when other threads may still run its code.
#include <dlfcn.h>
#include <link.h>

#include <algorithm>

#include "callback_gate.h"
#include "export.h"
#include "globals.h"
#include "site_record.h"
#include "startup.h"
#include "threads.h"

namespace {

void freeUnlessRead() {
    if (!anyThreadInGate()) freeReplacedGlobals();
}

struct ModuleSpan_s {
    ElfW(Addr) base;
    uintptr_t low;
    uintptr_t high;
};

int findSpan(dl_phdr_info* info, size_t, void* data) {
    ModuleSpan_s& span = *static_cast<ModuleSpan_s*>(data);
    if (info->dlpi_addr != span.base) return 0;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD) continue;
        span.low = std::min<uintptr_t>(span.low, info->dlpi_addr + header.p_vaddr);
        span.high = std::max<uintptr_t>(span.high, info->dlpi_addr + header.p_vaddr + header.p_memsz);
    }
    return span.high != 0;
}

// The module that holds `table`, by its loaded segments.
void freeSiteRecordsOfModule(const void* table) {
    Dl_info info;
    link_map* module = nullptr;
    if (dladdr1(table, &info, reinterpret_cast<void**>(&module), RTLD_DL_LINKMAP) == 0 || module == nullptr)
        return;
    ModuleSpan_s span = {module->l_addr, UINTPTR_MAX, 0};
    if (dl_iterate_phdr(findSpan, &span) != 0) freeSiteRecordsIn(span.low, span.high);
}

}  // namespace

extern "C" {

VELDSPAR_EXPORT void __veldspar_register_globals(const veldspar_global* table, size_t count) {
    registerGlobals(table, count);
    freeUnlessRead();
}

VELDSPAR_EXPORT void __veldspar_unregister_globals(const veldspar_global* table) {
    unregisterGlobals(table);
    freeUnlessRead();
    if (!deliveryStopping()) freeSiteRecordsOfModule(table);
}
}
