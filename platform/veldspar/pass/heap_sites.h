// Tells the runtime about every heap block instrumented code allocates: the
// call to the allocation function is followed by __veldspar_heap_block with
// the block, its size and a record of the allocation site (runtime/site.h).
#pragma once

namespace llvm {
class Function;
}
class SiteRecords;

// False when the function allocates nothing.
bool reportHeapBlocks(llvm::Function& function, SiteRecords& strings);
