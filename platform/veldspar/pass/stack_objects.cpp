#include "stack_objects.h"

#include "heap_sites.h"
#include "site_description.h"
#include "site_records.h"
#include "source_names.h"
#include "source_path.h"

#include <llvm/Analysis/CaptureTracking.h>
#include <llvm/BinaryFormat/Dwarf.h>
#include <llvm/IR/DebugInfo.h>
#include <llvm/IR/DebugInfoMetadata.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/IntrinsicInst.h>
#include <llvm/IR/Module.h>

#include <vector>

using namespace llvm;

namespace {

struct Local {
    AllocaInst* slot;
    const DILocalVariable* variable;  // null for a temporary
    uint64_t size;
};

// Captures but by the instrumentation's own calls (its checks take the
// address too).
struct KeptElsewhere : CaptureTracker {
    bool kept = false;
    void tooManyUses() override { kept = true; }
    bool captured(const Use* use) override {
        auto* call = dyn_cast<CallBase>(use->getUser());
        const Function* callee = call ? call->getCalledFunction() : nullptr;
        if (callee && callee->getName().startswith("__veldspar_")) return false;
        kept = true;
        return true;
    }
};

bool keptElsewhere(AllocaInst& slot) {
    KeptElsewhere tracker;
    PointerMayBeCaptured(&slot, &tracker);
    return tracker.kept;
}

// A slot whose address may reach another thread: stored somewhere (a
// thread's argument, a task's shared variables, a lambda's captures) or
// handed to a call that may keep it (pthread_create, an OpenMP fork, a
// library's registration), with the variable it holds whole, if any (none
// for a temporary). A slot only passed to calls that keep nothing (found so
// at -O1 and above) is left out, so that common calls pay nothing.
Optional<Local> escapingLocal(AllocaInst& slot) {
    Optional<TypeSize> bits = slot.getAllocationSizeInBits(slot.getModule()->getDataLayout());
    if (!bits || bits->isScalable() || bits->getFixedSize() == 0 || !keptElsewhere(slot)) return None;
    uint64_t storageOffset = 0;
    const DILocalVariable* variable = variableInSlot(slot, storageOffset);
    if (variable && (storageOffset != 0 || variable->getName().empty())) variable = nullptr;
    return Local{&slot, variable, bits->getFixedSize() / 8};
}

std::string functionName(const DILocalVariable* variable, const Function& function) {
    const DISubprogram* subprogram =
        variable ? variable->getScope()->getSubprogram() : function.getSubprogram();
    if (!subprogram) return function.getName().str();
    return scopePrefix(subprogram->getScope()) + subprogram->getName().str();
}

HeapSiteFields localFields(const DILocalVariable* variable, const Function& function) {
    if (!variable) return {"", functionName(nullptr, function), nullptr, 0, 0, ""};
    return {joinedSourcePath(variable->getFilename().str(), variable->getDirectory().str()),
            functionName(variable, function),
            variable->getType(),
            variable->getLine(),
            0,
            variable->getName().str()};
}

std::vector<IntrinsicInst*> lifetimeMarkers(AllocaInst& slot) {
    std::vector<IntrinsicInst*> found;
    std::vector<Value*> pointers = {&slot};
    for (size_t i = 0; i < pointers.size(); ++i)
        for (User* user : pointers[i]->users()) {
            if (isa<BitCastInst>(user)) pointers.push_back(user);
            if (auto* marker = dyn_cast<IntrinsicInst>(user))
                if (marker->isLifetimeStartOrEnd() && marker->getArgOperand(1) == pointers[i])
                    found.push_back(marker);
        }
    return found;
}

}  // namespace

bool reportStackObjects(Function& function, SiteRecords& strings) {
    std::vector<Local> locals;
    for (Instruction& instruction : function.getEntryBlock())
        if (auto* slot = dyn_cast<AllocaInst>(&instruction))
            if (Optional<Local> local = escapingLocal(*slot)) locals.push_back(*local);
    if (locals.empty()) return false;
    Module& module = *function.getParent();
    LLVMContext& context = module.getContext();
    Type* pointer = Type::getInt8PtrTy(context);
    Type* bits = Type::getInt64Ty(context);
    FunctionCallee keep = module.getOrInsertFunction(
        "__veldspar_stack_object",
        FunctionType::get(Type::getVoidTy(context), {pointer, bits, pointer}, false));
    FunctionCallee end =
        module.getOrInsertFunction("__veldspar_stack_object_end",
                                   FunctionType::get(Type::getVoidTy(context), {pointer, pointer}, false));
    // A musttail call and its return stay together.
    std::vector<Instruction*> exits;
    for (BasicBlock& block : function) {
        Instruction* exit = block.getTerminator();
        if (!isa<ReturnInst>(exit) && !isa<ResumeInst>(exit)) continue;
        if (auto* tail = dyn_cast_or_null<CallInst>(exit->getPrevNode()))
            if (tail->isMustTailCall()) exit = tail;
        exits.push_back(exit);
    }
    Instruction* entry = &*function.getEntryBlock().getFirstInsertionPt();
    while (isa<AllocaInst>(entry)) entry = entry->getNextNode();
    for (const Local& local : locals) {
        Constant* record = heapSiteRecord(module, function.getComdat(), localFields(local.variable, function),
                                          strings, true);
        std::vector<Instruction*> keptAt, endedAt;
        for (IntrinsicInst* marker : lifetimeMarkers(*local.slot))
            (marker->getIntrinsicID() == Intrinsic::lifetime_start ? keptAt : endedAt).push_back(marker);
        bool marked = !keptAt.empty();
        // After the allocas at the block's start, or after this one where it
        // comes later (an alloca of a constant size in the entry block).
        if (!marked) keptAt = {local.slot->comesBefore(entry) ? entry : local.slot->getNextNode()};
        if (!marked || endedAt.empty()) endedAt = exits;
        for (Instruction* place : keptAt) {
            IRBuilder<> builder(marked ? place->getNextNode() : place);
            builder.CreateCall(keep, {builder.CreatePointerCast(local.slot, pointer),
                                      ConstantInt::get(bits, local.size), record});
        }
        for (Instruction* place : endedAt) {
            IRBuilder<> builder(place);
            builder.CreateCall(end, {builder.CreatePointerCast(local.slot, pointer), record});
        }
    }
    return true;
}
