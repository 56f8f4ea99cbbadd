// A heap block that library code of the module allocates (std::vector's
// allocator, not inlined at -O0) is named by the call in the program's own
// code that led there: each call from the program's code to a library
// function that may allocate stores its record in the thread's
// __veldspar_program_call while it runs, and the library's allocations call
// __veldspar_library_heap_block, which takes the block's place from that
// record and its type from the allocation's own (runtime/site.h).
#pragma once

#include <llvm/ADT/SmallPtrSet.h>

namespace llvm {
class Function;
class Module;
}  // namespace llvm
class LibraryHeaders;
class SiteRecords;

using AllocatingFunctions = llvm::SmallPtrSet<const llvm::Function*, 8>;

// The module's functions in library headers that may allocate, themselves or
// through others of them they call.
AllocatingFunctions libraryFunctionsAllocating(const llvm::Module& module, LibraryHeaders& headers);

// Brackets each call of a function of the program's own code to one of
// `allocating`.
void markProgramCalls(llvm::Function& function, const AllocatingFunctions& allocating, SiteRecords& strings,
                      LibraryHeaders& headers);
