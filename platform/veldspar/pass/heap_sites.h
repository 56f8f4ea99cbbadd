// Tells the runtime about every heap block instrumented code allocates: the
// call to the allocation function is followed by __veldspar_heap_block with
// the block, its size and a record of the allocation site (runtime/site.h).
#pragma once

#include <cstdint>
#include <string>

namespace llvm {
class Comdat;
class Constant;
class DIType;
class Function;
class Module;
}  // namespace llvm
class SiteRecords;

// What a struct veldspar_heap_site says of an allocation or a local: `type`
// is what it holds (null when unknown), `variable` a local's name ("" for a
// heap block).
struct HeapSiteFields {
    std::string file;
    std::string function;
    const llvm::DIType* type;
    uint32_t line;
    uint32_t header;
    std::string variable;
};

// The record, with the layout of `type`'s members, in `comdat` (if any).
llvm::Constant* heapSiteRecord(llvm::Module& module, llvm::Comdat* comdat, const HeapSiteFields& site,
                               SiteRecords& strings);

// An array's element type, whose elements then read as `name[index]`; any
// other type itself.
const llvm::DIType* heldType(const llvm::DIType* type);

// `type` without typedefs and qualifiers.
const llvm::DIType* withoutQualifiers(const llvm::DIType* type);

// False when the function allocates nothing.
bool reportHeapBlocks(llvm::Function& function, SiteRecords& strings);
