// What a site record says about one access, read from debug info.
#pragma once

#include "type_text.h"

#include <llvm/ADT/Optional.h>

#include <cstdint>
#include <string>

namespace llvm {
class AllocaInst;
class DIGlobalVariable;
class DILocalVariable;
class Function;
class GlobalVariable;
class Module;
class Value;
}  // namespace llvm
struct ChosenAccess;

struct SiteDescription {
    std::string file;  // joined with its directory; "" without debug info
    uint32_t line;     // 0 without debug info
    std::string name;  // "" unless the access falls in a named variable
    std::string type;
    // The global or stack slot holding the named variable, and where the slot
    // starts within the variable (non-zero when optimisation split it up).
    llvm::Value* storage;
    uint64_t storageOffset;
};

SiteDescription describeSite(const ChosenAccess& access);

// The named variable a stack slot holds, and where the slot starts within
// it; null when debug info says no variable lives there.
const llvm::DILocalVariable* variableInSlot(llvm::AllocaInst& slot, uint64_t& storageOffset);

// Before optimisation: ties each slot to the variable it holds whole, which
// optimisation may stop describing.
void markSlotVariables(llvm::Function& function);

// The dialect of the module's first compile unit; C without debug info.
Dialect moduleDialect(const llvm::Module& module);

struct GlobalVariableDescription {
    std::string name;
    std::string type;
    uint64_t storageOffset;  // where the global starts within the variable
    const llvm::DIGlobalVariable* variable;
};

// From the global's debug info; none unless it says where the variable starts.
llvm::Optional<GlobalVariableDescription> describeGlobalVariable(const llvm::GlobalVariable& global,
                                                                 Dialect dialect);
