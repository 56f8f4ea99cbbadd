/*
 * Grows the set of early functions from a worklist that starts with the module's IFUNC resolvers
 * and the functions named in its .preinit_array initialisers. A function joins the set before its
 * own calls are looked at, and the set so far then decides which callees follow it. Only callees
 * with local linkage are followed, as another module could call the rest.
 */
#include "early_functions.h"

#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/GlobalIFunc.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>

using namespace llvm;

namespace {

// An initialiser can nest arrays, structs and casts, so the walk descends through constant
// operands; a function ends its branch.
void addFunctionsIn(const Constant* value, SmallVectorImpl<const Function*>& found) {
    if (auto* function = dyn_cast<Function>(value)) {
        found.push_back(function);
        return;
    }
    for (const Use& operand : value->operands())
        if (auto* constant = dyn_cast<Constant>(operand.get())) addFunctionsIn(constant, found);
}

// Every use of `function` is a direct call from one of `callers`.
bool calledOnlyBy(const Function& function, const FunctionSet& callers) {
    for (const User* user : function.users()) {
        auto* call = dyn_cast<CallBase>(user);
        if (!call || call->getCalledOperand() != &function || !callers.count(call->getFunction()))
            return false;
    }
    return true;
}

}  // namespace

FunctionSet functionsRunBeforeLibc(const Module& module) {
    SmallVector<const Function*, 4> pending;
    for (const GlobalIFunc& ifunc : module.ifuncs())
        if (const Function* resolver = ifunc.getResolverFunction()) pending.push_back(resolver);
    for (const GlobalVariable& global : module.globals())
        if (global.getSection() == ".preinit_array" && global.hasInitializer())
            addFunctionsIn(global.getInitializer(), pending);

    FunctionSet early;
    while (!pending.empty()) {
        const Function* function = pending.pop_back_val();
        if (!early.insert(function).second || function->isDeclaration()) continue;
        // A helper shared by early functions f and g is refused while only f is in `early`, and
        // taken when g, inserted just above, is scanned in turn.
        for (const Instruction& instruction : instructions(*function))
            if (auto* call = dyn_cast<CallBase>(&instruction))
                if (const Function* callee = call->getCalledFunction())
                    if (callee->hasLocalLinkage() && !early.count(callee) && calledOnlyBy(*callee, early))
                        pending.push_back(callee);
    }
    return early;
}
