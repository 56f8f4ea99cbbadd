#include "acquire_points.h"

#include "access_choice.h"
#include "library_calls.h"
#include "release_points.h"

#include <llvm/ADT/SetVector.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/IntrinsicInst.h>
#include <llvm/IR/Module.h>

using namespace llvm;

namespace {

// A call in tail position gets no record after it, so that it stays a tail
// call (a musttail one must): the function's callers record instead.
bool isTailPosition(const CallInst& call) {
    return (call.isTailCall() || call.isMustTailCall()) && isa<ReturnInst>(call.getNextNode());
}

bool returnsFromTailCall(const Function& function) {
    for (const Instruction& instruction : instructions(function))
        if (auto* call = dyn_cast<CallInst>(&instruction))
            if (isTailPosition(*call)) return true;
    return false;
}

// A callee whose every acquire point is recorded in its own body: one of
// this module that we instrument and that no other module's copy can stand
// in for (local linkage), with no call in tail position.
bool recordsItself(const Function& callee, const FunctionSet& leftAlone) {
    return callee.hasLocalLinkage() && isInstrumentedFunction(callee) && !leftAlone.count(&callee) &&
           !returnsFromTailCall(callee);
}

// Intrinsics that stand for plain computation or memory: any other may be
// lowered to code that synchronises or returns twice.
bool isPlainIntrinsic(const CallBase& call) {
    if (call.hasFnAttr(Attribute::ReturnsTwice)) return false;
    if (isa<DbgInfoIntrinsic>(call) || isa<AnyMemIntrinsic>(call) || call.isLifetimeStartOrEnd() ||
        isa<AssumeInst>(call))
        return true;
    return call.doesNotAccessMemory() && !call.getCalledFunction()->getName().startswith("llvm.coro.");
}

bool mayAcquire(const CallBase& call, const FunctionSet& leftAlone) {
    if (call.isInlineAsm()) return true;
    const Function* callee = call.getCalledFunction();
    if (callee == nullptr) return true;
    if (callee->isIntrinsic()) return !isPlainIntrinsic(call);
    if (callee->isDeclaration()) return !isQuietCall(callee->getName());
    return !recordsItself(*callee, leftAlone);
}

bool isAtomic(const Instruction& instruction) {
    if (auto* load = dyn_cast<LoadInst>(&instruction)) return load->isAtomic();
    if (auto* store = dyn_cast<StoreInst>(&instruction)) return store->isAtomic();
    return isa<AtomicRMWInst>(instruction) || isa<AtomicCmpXchgInst>(instruction) ||
           isa<FenceInst>(instruction);
}

Instruction* blockStart(BasicBlock* block) { return &*block->getFirstInsertionPt(); }

// Past the allocas, which stay together at the entry's start.
Instruction* entryStart(Function& function) {
    Instruction* start = blockStart(&function.getEntryBlock());
    while (isa<AllocaInst>(start)) start = start->getNextNode();
    return start;
}

}  // namespace

std::vector<Instruction*> chooseAcquirePoints(Function& function, const FunctionSet& leftAlone) {
    SetVector<Instruction*> points;
    // The caller may have acquired just before the call.
    if (mayReturnToUnknownCode(function, leftAlone)) points.insert(entryStart(function));
    for (BasicBlock& block : function) {
        // Reached by unwinding, maybe through frames not built by us.
        if (block.isEHPad() && !isa<CatchSwitchInst>(block.getFirstNonPHI()))
            points.insert(blockStart(&block));
        for (Instruction& instruction : block) {
            if (auto* invoke = dyn_cast<InvokeInst>(&instruction)) {
                if (mayAcquire(*invoke, leftAlone)) points.insert(blockStart(invoke->getNormalDest()));
            } else if (auto* jump = dyn_cast<CallBrInst>(&instruction)) {
                for (BasicBlock* successor : successors(jump)) points.insert(blockStart(successor));
            } else if (auto* call = dyn_cast<CallInst>(&instruction)) {
                // setjmp's second return comes back here too.
                if (mayAcquire(*call, leftAlone) && !isTailPosition(*call))
                    points.insert(call->getNextNode());
            } else if (isAtomic(instruction)) {
                points.insert(instruction.getNextNode());
            }
        }
    }
    return points.takeVector();
}

void recordAcquire(Module& module, Instruction* point) {
    LLVMContext& context = module.getContext();
    Type* word = Type::getInt64Ty(context);
    Constant* epoch = module.getOrInsertGlobal("__veldspar_epoch", word);
    Constant* record = module.getOrInsertGlobal("__veldspar_acquired_epoch", word, [&] {
        return new GlobalVariable(module, word, false, GlobalValue::ExternalLinkage, nullptr,
                                  "__veldspar_acquired_epoch", nullptr, GlobalValue::InitialExecTLSModel);
    });
    IRBuilder<> builder(point);
    LoadInst* read = builder.CreateAlignedLoad(word, epoch, Align(8));
    read->setAtomic(AtomicOrdering::Monotonic);
    StoreInst* write = builder.CreateAlignedStore(read, record, Align(8));
    write->setAtomic(AtomicOrdering::Monotonic);
}
