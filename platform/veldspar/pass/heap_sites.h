// Tells the runtime about every heap block instrumented code allocates: the
// call to the allocation function is followed by __veldspar_heap_block with
// the block, its size and a record of the allocation site (runtime/site.h),
// or in library code, __veldspar_library_heap_block (program_calls.h).
#pragma once

#include <cstdint>
#include <string>

namespace llvm {
class CallBase;
class Comdat;
class Constant;
class DIType;
class Function;
class Module;
}  // namespace llvm
class LibraryHeaders;
class SiteRecords;

// What a struct veldspar_heap_site says of an allocation or a local: `type`
// is what it holds (null when unknown; an array's elements then read as
// `name[i]`, and a two-dimensional one's as `name[i][j]`), `variable` a local's name ("" for a
// heap block or a temporary).
struct HeapSiteFields {
    std::string file;
    std::string function;
    const llvm::DIType* type;
    uint32_t line;
    uint32_t header;
    std::string variable;
};

// The record, with the layout of `type`'s members, in `comdat` (if any); a
// stack object's record has a `variable` even when it is "".
llvm::Constant* heapSiteRecord(llvm::Module& module, llvm::Comdat* comdat, const HeapSiteFields& site,
                               SiteRecords& strings, bool stackObject = false);

// `type` without typedefs and qualifiers.
const llvm::DIType* withoutQualifiers(const llvm::DIType* type);

// Whether the call is to an allocation function.
bool callsAllocator(const llvm::CallBase& call);

// A record of a call in the program's own code that may lead to an
// allocation in library code: its place and function, no type.
llvm::Constant* programCallRecord(llvm::CallBase& call, SiteRecords& strings, LibraryHeaders& headers);

// False when the function allocates nothing.
bool reportHeapBlocks(llvm::Function& function, SiteRecords& strings);
