#include "out_of_line_checks.h"

#include <llvm/IR/CFG.h>
#include <llvm/IR/Instructions.h>
#include <llvm/Transforms/Utils/BasicBlockUtils.h>

using namespace llvm;

namespace {

// A function of `runtimeCall`'s type with an empty body, `ret void`, that the
// optimiser keeps whole: an inlined copy would turn the tail call into a
// call, and the runtime would see the wrong return address.
Function* defineCheck(Module& module, StringRef name, FunctionCallee runtimeCall) {
    auto* check = Function::Create(runtimeCall.getFunctionType(), GlobalValue::InternalLinkage, name, module);
    check->addFnAttr(Attribute::NoUnwind);
    check->addFnAttr(Attribute::NoInline);
    ReturnInst::Create(module.getContext(), BasicBlock::Create(module.getContext(), "", check));
    return check;
}

// Replaces the cold block's branch back with the runtime's call, as a tail call.
void tailCallAt(Instruction* coldPlace, FunctionCallee callee, Function& check) {
    IRBuilder<> cold(coldPlace);
    std::vector<Value*> arguments;
    for (Argument& argument : check.args()) arguments.push_back(&argument);
    cold.CreateCall(callee, arguments)->setTailCallKind(CallInst::TCK_MustTail);
    cold.CreateRetVoid();
    for (BasicBlock* next : successors(coldPlace)) next->removePredecessor(coldPlace->getParent());
    coldPlace->eraseFromParent();
}

Function* defineBeforeCheck(Module& module, const RuntimeInterface& runtime, StringRef name, bool write,
                            CheckTests tests) {
    Function* check = defineCheck(module, name, runtime.before);
    // The slot's test alone reads neither the countdown nor the site bit.
    bool all = tests != CheckTests::slot;
    LocalThreadState local = all ? addLocalThreadState(*check, runtime) : LocalThreadState{nullptr, nullptr};
    IRBuilder<> builder(check->getEntryBlock().getTerminator());
    // For accesses that fit one aligned word; the others call the runtime.
    tailCallAt(beforeCheck(builder, runtime, local, check->getArg(0), check->getArg(1), write, {1, 1}, tests)
                   .callPlace,
               runtime.before, *check);
    if (all) syncLocalThreadState(*check, local, runtime);
    return check;
}

}  // namespace

OutOfLineChecks defineOutOfLineChecks(Module& module, const RuntimeInterface& runtime) {
    Function* after = defineCheck(module, "__veldspar_check_after", runtime.after);
    IRBuilder<> afterBuilder(after->getEntryBlock().getTerminator());
    tailCallAt(afterCallPlace(afterBuilder, runtime, nullptr), runtime.after, *after);

    Function* release = defineCheck(module, "__veldspar_check_release", runtime.release);
    IRBuilder<> releaseBuilder(release->getEntryBlock().getTerminator());
    tailCallAt(releaseCallPlace(releaseBuilder, runtime), runtime.release, *release);

    return {
        defineBeforeCheck(module, runtime, "__veldspar_check_read", false, CheckTests::all),
        defineBeforeCheck(module, runtime, "__veldspar_check_write", true, CheckTests::all),
        defineBeforeCheck(module, runtime, "__veldspar_check_atomic_read", false, CheckTests::firstOrSlot),
        defineBeforeCheck(module, runtime, "__veldspar_check_atomic_write", true, CheckTests::firstOrSlot),
        after,
        release};
}

void splitAtChecks(Function& function, const OutOfLineChecks& checks) {
    constexpr unsigned kChecksPerBlock = 32;
    Value* after = FunctionCallee(checks.after).getCallee();
    std::vector<Instruction*> splits;
    for (BasicBlock& block : function) {
        unsigned calls = 0;
        for (Instruction& instruction : block) {
            auto* call = dyn_cast<CallInst>(&instruction);
            if (call != nullptr && call->getCalledOperand() == after && ++calls % kChecksPerBlock == 0)
                splits.push_back(call->getNextNode());
        }
    }
    if (splits.empty()) return;
    // Code generation merges a block into its only predecessor unless the
    // block's address is taken, so a table of the addresses keeps them apart.
    std::vector<Constant*> starts;
    for (Instruction* split : splits)
        starts.push_back(BlockAddress::get(SplitBlock(split->getParent(), split)));
    auto* type = ArrayType::get(Type::getInt8PtrTy(function.getContext()), starts.size());
    auto* table = new GlobalVariable(*function.getParent(), type, true, GlobalValue::PrivateLinkage,
                                     ConstantArray::get(type, starts), "__veldspar_blocks");
    table->setComdat(function.getComdat());
}
