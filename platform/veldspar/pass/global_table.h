// The table of a module's named globals that the runtime looks addresses up
// in, registered while the module is loaded.
#pragma once

namespace llvm {
class Module;
}
class SiteRecords;

// Emits the table laid out as struct veldspar_global (runtime/site.h), with a
// constructor and destructor that register and unregister it; false when the
// module has no such globals.
bool emitGlobalTable(llvm::Module& module, SiteRecords& strings);
