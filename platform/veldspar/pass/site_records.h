// The site records and strings a module's instrumentation refers to.
#pragma once

#include "library_headers.h"

#include <llvm/ADT/StringMap.h>

#include <cstdint>

namespace llvm {
class Constant;
class Function;
class Module;
class StructType;
}  // namespace llvm
struct SiteDescription;

// Emits records laid out as struct veldspar_site (runtime/site.h) and shares
// one string constant per distinct text within the module.
class SiteRecords {
  public:
    explicit SiteRecords(llvm::Module& module);

    // The record lives and dies with `function`'s comdat, if any.
    llvm::Constant* add(llvm::Function& function, const SiteDescription& site, uint32_t size, bool isWrite,
                        bool isAtomic, bool acquires);

    // The start of a private string constant holding `text`.
    llvm::Constant* string(const std::string& text);

  private:
    llvm::Module& module_;
    llvm::StructType* recordType_;
    llvm::StringMap<llvm::Constant*> strings_;
    LibraryHeaders libraryHeaders_;
};
