#include "instrument_accesses.h"

#include "access_choice.h"
#include "access_lines.h"
#include "early_functions.h"
#include "fast_path.h"
#include "global_table.h"
#include "site_description.h"
#include "site_records.h"

#include <llvm/IR/Module.h>
#include <llvm/IR/PatternMatch.h>
#include <llvm/Support/CommandLine.h>
#include <llvm/Transforms/Utils/BasicBlockUtils.h>

using namespace llvm;
using namespace llvm::PatternMatch;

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

// Whether the access happens, when only the run can tell; null when it always does.
Value* happens(IRBuilder<>& builder, const ChosenAccess& access)
{
    Value* condition = nullptr;
    auto require = [&](Value* test) {
        if (!match(test, m_One()))
            condition = condition ? builder.CreateAnd(condition, test) : test;
    };
    if (access.skippedWhenAt)
        require(builder.CreateICmpNE(builder.CreatePointerCast(access.address, builder.getInt8PtrTy()),
                                     builder.CreatePointerCast(access.skippedWhenAt, builder.getInt8PtrTy())));
    if (access.skippedWhenEmpty)
        require(builder.CreateIsNotNull(access.skippedWhenEmpty));
    if (access.mask)
        require(builder.CreateExtractElement(access.mask, access.lane));
    return condition;
}

Value* laneAddress(IRBuilder<>& builder, const ChosenAccess& access)
{
    if (access.address->getType()->isVectorTy())
        return builder.CreatePointerCast(builder.CreateExtractElement(access.address, access.lane),
                                         builder.getInt8PtrTy());
    return builder.CreateConstInBoundsGEP1_64(builder.getInt8Ty(),
                                              builder.CreatePointerCast(access.address, builder.getInt8PtrTy()),
                                              uint64_t(access.lane) * access.size);
}

// The checks and calls carry the access's debug location, so that the
// runtime's return address maps to the access's source line. A lane of a
// vector access is bracketed on its own, in turn, right before the vector
// instruction: nested, only the first lane delivered would be seen.
void bracket(const ChosenAccess& access, Constant* record, const SiteDescription& site,
             const RuntimeInterface& runtime, AllocaInst* countdown)
{
    Instruction* instruction = access.instruction;
    const DebugLoc& location = instruction->getDebugLoc();
    Instruction* beforePlace = instruction;
    Instruction* afterPlace = instruction->getNextNode();
    Type* pointer = Type::getInt8PtrTy(instruction->getContext());
    IRBuilder<> test(instruction);
    test.SetCurrentDebugLocation(location);
    // Ahead of the test, where both calls can use it; a lane's lies in its test.
    Value* address = access.mask ? nullptr : test.CreatePointerCast(access.address, pointer);
    if (Value* condition = happens(test, access)) {
        beforePlace = SplitBlockAndInsertIfThen(condition, instruction, false);
        if (!access.mask)
            afterPlace = SplitBlockAndInsertIfThen(condition, afterPlace, false);
    }
    if (access.mask)
        afterPlace = beforePlace;
    Constant* recordStart = ConstantExpr::getPointerCast(record, pointer);

    IRBuilder<> check(beforePlace);
    check.SetCurrentDebugLocation(location);
    if (access.mask)
        address = laneAddress(check, access);
    IRBuilder<> before(beforeCallPlace(check, runtime, countdown, recordStart, address, access.isWrite));
    before.SetCurrentDebugLocation(location);
    before.CreateCall(runtime.before, {recordStart, address, variableStart(before, site)});

    IRBuilder<> flightCheck(afterPlace);
    flightCheck.SetCurrentDebugLocation(location);
    IRBuilder<> after(afterCallPlace(flightCheck, runtime));
    after.SetCurrentDebugLocation(location);
    after.CreateCall(runtime.after, {recordStart, address});
}

}  // namespace

PreservedAnalyses InstrumentAccessesPass::run(Module& module, ModuleAnalysisManager&)
{
    SiteRecords records(module);
    Optional<RuntimeInterface> runtime;
    FunctionSet early = functionsRunBeforeLibc(module);
    AccessLines lines(module);
    for (Function& function : module) {
        if (!isInstrumentedFunction(function) || early.count(&function))
            continue;
        std::vector<ChosenAccess> accesses = chooseAccesses(function, {instrumentAll});
        if (accesses.empty())
            continue;
        lines.restore(accesses);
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
