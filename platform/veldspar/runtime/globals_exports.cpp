// The pass's registration calls. A module's registration replaces the table
// of globals; the replaced ones are freed at once unless a thread is inside a
// callback, the only place the runtime reads them (globalAt), so that memory
// follows what is loaded, not how often modules were loaded.
#include "callback_gate.h"
#include "export.h"
#include "globals.h"
#include "thread_state.h"

namespace {

void freeUnlessRead() {
    if (!anyThreadInGate()) freeReplacedGlobals();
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
}

}
