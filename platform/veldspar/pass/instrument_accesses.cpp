#include "instrument_accesses.h"

#include "access_choice.h"
#include "fast_path.h"
#include "global_table.h"
#include "site_description.h"
#include "site_records.h"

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

// The checks and calls carry the access's debug location, so that the
// runtime's return address maps to the access's source line.
void bracket(const ChosenAccess& access, Constant* record, const SiteDescription& site,
             const RuntimeInterface& runtime, AllocaInst* countdown)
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
    const DebugLoc& location = instruction->getDebugLoc();
    Type* pointer = Type::getInt8PtrTy(instruction->getContext());
    Constant* recordStart = ConstantExpr::getPointerCast(record, pointer);

    IRBuilder<> check(beforePlace);
    check.SetCurrentDebugLocation(location);
    Value* address = check.CreatePointerCast(access.address, pointer);
    IRBuilder<> before(beforeCallPlace(check, runtime, countdown, recordStart, address, access.isWrite));
    before.SetCurrentDebugLocation(location);
    before.CreateCall(runtime.before, {recordStart, address, variableStart(before, site)});

    IRBuilder<> flightCheck(afterPlace);
    flightCheck.SetCurrentDebugLocation(location);
    IRBuilder<> after(afterCallPlace(flightCheck, runtime));
    after.SetCurrentDebugLocation(location);
    after.CreateCall(runtime.after, {recordStart, after.CreatePointerCast(access.address, pointer)});
}

}  // namespace

PreservedAnalyses InstrumentAccessesPass::run(Module& module, ModuleAnalysisManager&)
{
    SiteRecords records(module);
    Optional<RuntimeInterface> runtime;
    for (Function& function : module) {
        if (!isInstrumentedFunction(function))
            continue;
        std::vector<ChosenAccess> accesses = chooseAccesses(function, {instrumentAll});
        if (accesses.empty())
            continue;
        if (!runtime)
            runtime = declareRuntime(module);
        // Each after-call goes right behind the access, so the two sides of
        // a memory transfer close in reverse order of opening.
        AllocaInst* countdown = addLocalCountdown(function, *runtime);
        for (const ChosenAccess& access : accesses) {
            SiteDescription site = describeSite(access);
            bracket(access, records.add(function, site, access.size, access.isWrite), site, *runtime,
                    countdown);
        }
        syncLocalCountdown(function, countdown, *runtime);
    }
    bool listsGlobals = emitGlobalTable(module, records);
    return runtime || listsGlobals ? PreservedAnalyses::none() : PreservedAnalyses::all();
}
