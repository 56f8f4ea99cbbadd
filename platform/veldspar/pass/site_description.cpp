/*
 * Works out what a report can say about an access: its source file and line, and the variable it
 * touches. describeSite takes the position from the debug location and traces the address back to
 * a global or a stack slot, whose debug info then gives the name, type and storage; for other
 * objects these stay empty. markSlotVariables has to run before optimisation, because it leaves on
 * each slot the variable that variableInSlot falls back on once the debug intrinsics are gone.
 */
#include "site_description.h"

#include "access_choice.h"
#include "source_names.h"
#include "source_path.h"
#include "type_text.h"

#include <llvm/Analysis/ValueTracking.h>
#include <llvm/BinaryFormat/Dwarf.h>
#include <llvm/IR/DebugInfo.h>
#include <llvm/IR/DebugInfoMetadata.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/IntrinsicInst.h>
#include <llvm/IR/Module.h>

using namespace llvm;

namespace {

constexpr const char* kSlotVariable = "veldspar.variable";

// A missing unit or a language not listed here counts as C.
Dialect dialectOfUnit(const DICompileUnit* unit) {
    if (!unit) return Dialect::C;
    switch (unit->getSourceLanguage()) {
        case dwarf::DW_LANG_C_plus_plus:
        case dwarf::DW_LANG_C_plus_plus_03:
        case dwarf::DW_LANG_C_plus_plus_11:
        case dwarf::DW_LANG_C_plus_plus_14:
        case dwarf::DW_LANG_ObjC_plus_plus:
            return Dialect::Cxx;
        default:
            return Dialect::C;
    }
}

// The function's own unit comes first, since a module may hold units of different languages and
// moduleDialect looks only at the first.
Dialect dialectOf(const Function& function) {
    if (const DISubprogram* subprogram = function.getSubprogram())
        return dialectOfUnit(subprogram->getUnit());
    return moduleDialect(*function.getParent());
}

// Only expressions that locate the whole variable, or a piece of it, say
// where the variable starts.
bool locatesStorage(const DIExpression* expression, uint64_t& storageOffset) {
    if (expression->getNumElements() == 0) {
        storageOffset = 0;
        return true;
    }
    Optional<DIExpression::FragmentInfo> fragment = expression->getFragmentInfo();
    // A fragment takes three elements, the operator, its offset and its size, so exactly three
    // means that nothing else is computed. An offset of 64 bits gives a storageOffset of 8 bytes.
    if (!fragment || expression->getNumElements() != 3) return false;
    storageOffset = fragment->OffsetInBits / 8;
    return true;
}

// Without a usable description the site keeps its empty name and null storage.
void describeGlobal(GlobalVariable& global, Dialect dialect, SiteDescription& site) {
    if (Optional<GlobalVariableDescription> variable = describeGlobalVariable(global, dialect)) {
        site.name = variable->name;
        site.type = variable->type;
        site.storage = &global;
        site.storageOffset = variable->storageOffset;
    }
}

void describeLocal(AllocaInst& slot, Dialect dialect, SiteDescription& site) {
    uint64_t storageOffset;
    if (const DILocalVariable* variable = variableInSlot(slot, storageOffset)) {
        site.name = variable->getName().str();
        site.type = typeText(variable->getType(), dialect);
        site.storage = &slot;
        site.storageOffset = storageOffset;
    }
}

std::string sourceFile(StringRef file, StringRef directory) {
    return joinedSourcePath(file.str(), directory.str());
}

}  // namespace

// Tries the debug info from the most direct to the weakest and returns null if none names a
// variable. storageOffset is the byte within the variable at which the slot starts, and means
// something only with a non-null result.
const DILocalVariable* variableInSlot(AllocaInst& slot, uint64_t& storageOffset) {
    for (DbgDeclareInst* declare : FindDbgDeclareUses(&slot))
        if (locatesStorage(declare->getExpression(), storageOffset)) return declare->getVariable();
    // Once its loads and stores are split off, a slot whose address escapes
    // is described as the variable's address.
    SmallVector<DbgValueInst*, 2> values;
    findDbgValues(values, &slot);
    for (DbgValueInst* value : values) {
        ArrayRef<uint64_t> elements = value->getExpression()->getElements();
        // The lone deref matters: it says the variable lives in the memory at the slot's address.
        // Without it the variable's value is the address itself, as for a pointer p set to &x, and
        // the slot would be named p instead of x.
        if (elements.size() == 1 && elements[0] == dwarf::DW_OP_deref) {
            storageOffset = 0;
            return value->getVariable();
        }
    }
    // Or described by nothing any more: the variable it held before
    // optimisation.
    storageOffset = 0;
    return dyn_cast_or_null<DILocalVariable>(slot.getMetadata(kSlotVariable));
}

void markSlotVariables(Function& function) {
    for (Instruction& instruction : function.getEntryBlock())
        if (auto* slot = dyn_cast<AllocaInst>(&instruction))
            for (DbgDeclareInst* declare : FindDbgDeclareUses(slot))
                if (declare->getExpression()->getNumElements() == 0)
                    slot->setMetadata(kSlotVariable, declare->getVariable());
}

Dialect moduleDialect(const Module& module) {
    if (module.debug_compile_units_begin() == module.debug_compile_units_end()) return Dialect::C;
    return dialectOfUnit(*module.debug_compile_units_begin());
}

// GlobalOpt shrinks a global (or a field it split off) that only ever holds
// two values to one bit, and its expression then computes the value from that
// bit: the bit is still the storage of the variable or of that field.
bool computesFromShrunkStorage(const DIExpression* expression, uint64_t& storageOffset) {
    ArrayRef<uint64_t> elements = expression->getElements();
    Optional<DIExpression::FragmentInfo> fragment = expression->getFragmentInfo();
    // The fragment is always the last operation, so dropping its three elements leaves the
    // computation alone.
    if (fragment) elements = elements.drop_back(3);
    // For a global that holds only 3 or 7, the elements are deref_size 1, constu 4, mul, constu 3,
    // plus, stack_value: a stored 1 gives 1 * 4 + 3 = 7. The size test comes first because front
    // and back need a non-empty list.
    if (elements.size() < 2 || elements.front() != dwarf::DW_OP_deref_size ||
        elements.back() != dwarf::DW_OP_stack_value)
        return false;
    storageOffset = fragment ? fragment->OffsetInBits / 8 : 0;
    return true;
}

Optional<GlobalVariableDescription> describeGlobalVariable(const GlobalVariable& global, Dialect dialect) {
    SmallVector<DIGlobalVariableExpression*, 1> attached;
    global.getDebugInfo(attached);
    // The first expression that locates storage wins; a global whose expressions all fail both
    // tests, or that has none, gets no description.
    for (DIGlobalVariableExpression* entry : attached) {
        uint64_t storageOffset = 0;
        if (locatesStorage(entry->getExpression(), storageOffset) ||
            computesFromShrunkStorage(entry->getExpression(), storageOffset))
            return GlobalVariableDescription{globalVariableName(entry->getVariable()),
                                             typeText(entry->getVariable()->getType(), dialect),
                                             storageOffset, entry->getVariable()};
    }
    return None;
}

SiteDescription describeSite(const ChosenAccess& access) {
    SiteDescription site{"", 0, "", "", nullptr, 0};
    Function& function = *access.instruction->getFunction();
    // For inlined code the location names the file the line was written in, which may differ from
    // the function's, so file and line are taken together. Without a location the line stays 0.
    if (const DILocation* location = access.instruction->getDebugLoc().get()) {
        site.file = sourceFile(location->getFilename(), location->getDirectory());
        site.line = location->getLine();
    } else if (const DISubprogram* subprogram = function.getSubprogram()) {
        // An access the optimiser moved off its line still lies in its
        // function's file.
        site.file = sourceFile(subprogram->getFilename(), subprogram->getDirectory());
    }
    // A lookup limit of 0 means no limit, so an address such as &s.a[2] leads back to s however
    // many steps lie between. The site describes s as a whole; the access's own offset into it is
    // not recorded here.
    Value* object = getUnderlyingObject(access.address, 0);
    if (auto* global = dyn_cast<GlobalVariable>(object))
        describeGlobal(*global, dialectOf(function), site);
    else if (auto* slot = dyn_cast<AllocaInst>(object))
        describeLocal(*slot, dialectOf(function), site);
    return site;
}
