// An inline function, a template instance (linkonce_odr, weak_odr) or an
// available_externally body may have a copy in every object that uses it, and
// the linker keeps one of them: maybe that of an object built with plain
// clang, so a call to our copy may run plain code that synchronises with no
// release point before it. The language lets any copy run, as all of them
// mean the same, so a direct call, whose target's address nobody sees, goes
// to a copy under a hidden name that no plain object defines; that copy is
// instrumented like the rest, and costs nothing at run time.
//
// A strong external definition that the dynamic linker cannot interpose is
// the one that runs, but code not built with us may call it too, so its
// returns release and its entry records the epoch: each call ends the
// thread's flights (two threads inserting into one std::map through such a
// function met only where one insert's last access and the other's overlap).
// The module's own direct calls need neither and go to a copy as well.
#include "own_copies.h"

#include "access_choice.h"
#include "site.h"

#include <llvm/ADT/DenseMap.h>
#include <llvm/ADT/Triple.h>
#include <llvm/IR/DebugInfoMetadata.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>
#include <llvm/Transforms/Utils/Cloning.h>

#include <vector>

using namespace llvm;

namespace {

bool wantsOwnCopy(const Function& function, const FunctionSet& leftAlone) {
    if (!isInstrumentedFunction(function) || leftAlone.count(&function)) return false;
    return function.hasLinkOnceODRLinkage() || function.hasWeakODRLinkage() ||
           function.hasAvailableExternallyLinkage() ||
           (function.hasExternalLinkage() && function.isDSOLocal() && !function.isDeclaration());
}

Function* makeOwnCopy(Function& original) {
    Module& module = *original.getParent();
    ValueToValueMapTy map;
    Function* copy = CloneFunction(&original, map);
    copy->setName(original.getName() + VELDSPAR_OWN_COPY_SUFFIX);
    copy->setLinkage(GlobalValue::LinkOnceODRLinkage);
    copy->setVisibility(GlobalValue::HiddenVisibility);
    copy->setDSOLocal(true);
    copy->setUnnamedAddr(GlobalValue::UnnamedAddr::Global);
    copy->setComdat(nullptr);
    if (Triple(module.getTargetTriple()).supportsCOMDAT())
        copy->setComdat(module.getOrInsertComdat(copy->getName()));
    return copy;
}

}  // namespace

bool callOwnCopies(Module& module, const FunctionSet& leftAlone, AccessLines& lines) {
    std::vector<Function*> callers;
    for (Function& function : module)
        if (isInstrumentedFunction(function) && !leftAlone.count(&function)) callers.push_back(&function);
    DenseMap<Function*, Function*> copies;
    std::vector<Function*> originals;
    // The copies are callers too: a copy calls the copies of what it calls.
    for (size_t i = 0; i < callers.size(); ++i) {
        for (Instruction& instruction : instructions(*callers[i])) {
            auto* call = dyn_cast<CallBase>(&instruction);
            Function* callee = call != nullptr ? call->getCalledFunction() : nullptr;
            if (callee == nullptr || isOwnCopy(*callee) || !wantsOwnCopy(*callee, leftAlone)) continue;
            Function*& copy = copies[callee];
            if (copy == nullptr) {
                copy = makeOwnCopy(*callee);
                if (callee->getSubprogram() != nullptr && copy->getSubprogram() != nullptr)
                    lines.copy(callee->getSubprogram(), copy->getSubprogram());
                callers.push_back(copy);
                originals.push_back(callee);
            }
            call->setCalledFunction(copy);
        }
    }
    for (Function* original : originals)
        if (original->use_empty() && original->isDiscardableIfUnused()) original->eraseFromParent();
    return !originals.empty();
}

bool isOwnCopy(const Function& function) {
    return function.hasLinkOnceODRLinkage() && function.hasHiddenVisibility() &&
           function.getName().endswith(VELDSPAR_OWN_COPY_SUFFIX);
}
