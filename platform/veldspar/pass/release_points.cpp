#include "release_points.h"

#include "access_choice.h"
#include "fast_path.h"
#include "library_calls.h"
#include "own_copies.h"

#include <llvm/IR/Function.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/Instructions.h>

using namespace llvm;

// Code not built by us may call the function, and may release as soon as it
// returns. Address-taken covers thread start routines, callbacks, OpenMP's
// outlined regions and virtual functions (the vtable takes the address); a
// function of the module left uninstrumented may call it directly. Only
// instrumented code calls our own copy of an inline function.
bool mayReturnToUnknownCode(const Function& function, const FunctionSet& leftAlone) {
    if ((!function.hasLocalLinkage() && !isOwnCopy(function)) || function.hasAddressTaken()) return true;
    for (const User* user : function.users())
        if (auto* call = dyn_cast<CallBase>(user))
            if (!isInstrumentedFunction(*call->getFunction()) || leftAlone.count(call->getFunction()))
                return true;
    return false;
}

namespace {

// A callee with a body here that we instrument, and that neither the linker
// nor the dynamic linker can swap for another module's copy (a weak or inline
// definition other than our own copy, or one with default visibility in
// position-independent code), releases only through points of its own.
bool isInstrumentedHere(const Function& callee, const FunctionSet& leftAlone) {
    return isInstrumentedFunction(callee) && !leftAlone.count(&callee) &&
           (callee.isDefinitionExact() || isOwnCopy(callee)) && callee.isDSOLocal();
}

bool mayRelease(const CallBase& call, const FunctionSet& leftAlone) {
    if (call.isInlineAsm()) return true;
    const Function* callee = call.getCalledFunction();
    if (callee == nullptr) return true;
    if (callee->isIntrinsic()) return false;
    if (isInstrumentedHere(*callee, leftAlone)) return false;
    return !(callee->isDeclaration() &&
             (isQuietCall(callee->getName()) || isAcquireOnlyCall(callee->getName())));
}

bool mayRelease(const Instruction& instruction, const FunctionSet& leftAlone) {
    if (auto* call = dyn_cast<CallBase>(&instruction)) return mayRelease(*call, leftAlone);
    if (auto* load = dyn_cast<LoadInst>(&instruction)) return load->isAtomic();
    if (auto* store = dyn_cast<StoreInst>(&instruction)) return store->isAtomic();
    return isa<AtomicRMWInst>(instruction) || isa<AtomicCmpXchgInst>(instruction) ||
           isa<FenceInst>(instruction);
}

}  // namespace

std::vector<Instruction*> chooseReleasePoints(Function& function, const FunctionSet& leftAlone) {
    bool returnsRelease = mayReturnToUnknownCode(function, leftAlone);
    std::vector<Instruction*> points;
    for (Instruction& instruction : instructions(function)) {
        // Unwinding may pass callers with no landing pad on its way to a
        // catch in code we did not build: a resume leaves for unknown code
        // whoever called the function.
        if (isa<ResumeInst>(instruction)) {
            points.push_back(&instruction);
        } else if (isa<ReturnInst>(instruction) && returnsRelease) {
            // Nothing may come between a musttail call and its return.
            Instruction* call = musttailCallBefore(instruction);
            if (call == nullptr)
                points.push_back(&instruction);
            else if (points.empty() || points.back() != call)
                points.push_back(call);
        } else if (mayRelease(instruction, leftAlone)) {
            points.push_back(&instruction);
        }
    }
    return points;
}
