#include "instrument_accesses.h"

#include "access_choice.h"
#include "global_table.h"
#include "site_description.h"
#include "site_records.h"

#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/CommandLine.h>
#include <llvm/Transforms/Utils/BasicBlockUtils.h>

using namespace llvm;

// Passed as `-mllvm -veldspar-instrument-all`: keeps the accesses that cannot
// race (non-escaping stack slots, constant globals, thread-locals) so that
// tests can see every access. Atomics stay uninstrumented.
static cl::opt<bool> instrumentAll("veldspar-instrument-all",
                                   cl::desc("Instrument accesses that cannot race, atomics excepted"),
                                   cl::init(false));

namespace {

struct RuntimeCalls {
    FunctionCallee before;  // (site, addr, base)
    FunctionCallee after;   // (site, addr)
};

RuntimeCalls declareRuntimeCalls(Module& module)
{
    LLVMContext& context = module.getContext();
    Type* pointer = Type::getInt8PtrTy(context);
    Type* none = Type::getVoidTy(context);
    AttributeList attributes = AttributeList().addFnAttribute(context, Attribute::NoUnwind);
    return {module.getOrInsertFunction("__veldspar_before", attributes, none, pointer, pointer, pointer),
            module.getOrInsertFunction("__veldspar_after", attributes, none, pointer, pointer)};
}

Value* variableStart(IRBuilder<>& builder, const SiteDescription& site)
{
    Type* pointer = builder.getInt8PtrTy();
    if (!site.storage)
        return ConstantPointerNull::get(cast<PointerType>(pointer));
    Value* storage = builder.CreatePointerCast(site.storage, pointer);
    if (site.storageOffset == 0)
        return storage;
    // The start of the variable, possibly outside `storage`: only the runtime's
    // subtraction ever uses it.
    return builder.CreateGEP(builder.getInt8Ty(), storage,
                             builder.getInt64(-static_cast<int64_t>(site.storageOffset)));
}

// The calls carry the access's debug location so that the runtime's return
// address maps to the access's source line.
void bracket(const ChosenAccess& access, Constant* record, const SiteDescription& site,
             const RuntimeCalls& calls)
{
    Instruction* instruction = access.instruction;
    Instruction* beforePlace = instruction;
    Instruction* afterPlace = instruction->getNextNode();
    if (access.skippedWhenAt) {
        IRBuilder<> test(instruction);
        Value* apart = test.CreateICmpNE(test.CreatePointerCast(access.address, test.getInt8PtrTy()),
                                         test.CreatePointerCast(access.skippedWhenAt, test.getInt8PtrTy()));
        beforePlace = SplitBlockAndInsertIfThen(apart, instruction, false);
        afterPlace = SplitBlockAndInsertIfThen(apart, instruction->getNextNode(), false);
    }
    IRBuilder<> before(beforePlace);
    before.SetCurrentDebugLocation(instruction->getDebugLoc());
    Type* pointer = before.getInt8PtrTy();
    Value* recordStart = ConstantExpr::getPointerCast(record, pointer);
    before.CreateCall(calls.before, {recordStart, before.CreatePointerCast(access.address, pointer),
                                     variableStart(before, site)});
    IRBuilder<> after(afterPlace);
    after.SetCurrentDebugLocation(instruction->getDebugLoc());
    after.CreateCall(calls.after, {recordStart, after.CreatePointerCast(access.address, pointer)});
}

}  // namespace

PreservedAnalyses InstrumentAccessesPass::run(Module& module, ModuleAnalysisManager&)
{
    SiteRecords records(module);
    Optional<RuntimeCalls> calls;
    for (Function& function : module) {
        if (!isInstrumentedFunction(function))
            continue;
        std::vector<ChosenAccess> accesses = chooseAccesses(function, {instrumentAll});
        if (accesses.empty())
            continue;
        if (!calls)
            calls = declareRuntimeCalls(module);
        // Each after-call goes right behind the access, so the two sides of
        // a memory transfer close in reverse order of opening.
        for (const ChosenAccess& access : accesses) {
            SiteDescription site = describeSite(access);
            bracket(access, records.add(function, site, access.size, access.isWrite), site, *calls);
        }
    }
    bool listsGlobals = emitGlobalTable(module, records);
    return calls || listsGlobals ? PreservedAnalyses::none() : PreservedAnalyses::all();
}
