#include "instrument_accesses.h"

#include "access_choice.h"
#include "fast_path.h"
#include "global_table.h"
#include "out_of_line_checks.h"
#include "release_points.h"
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

// Beyond this many checks in one function they go out of line: inline, the
// time code generation takes grows with the square of their number, and
// already at 100 it is several times that of the plain function.
constexpr size_t kMaxInlineChecks = 64;

// Where a function's checks go: inline, with the runtime's call in a cold
// block, or into calls to the module's out-of-line checks.
struct CheckPlacement {
    const RuntimeInterface& runtime;
    AllocaInst* countdown;              // the function's copy, for inline checks
    const OutOfLineChecks* outOfLine;   // null for inline checks
};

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
             const CheckPlacement& checks)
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
    const OutOfLineChecks* outOfLine = checks.outOfLine;

    IRBuilder<> check(beforePlace);
    check.SetCurrentDebugLocation(location);
    Value* address = check.CreatePointerCast(access.address, pointer);
    IRBuilder<> before(outOfLine ? beforePlace
                                 : beforeCallPlace(check, checks.runtime, checks.countdown, recordStart,
                                                   address, access.isWrite));
    before.SetCurrentDebugLocation(location);
    before.CreateCall(outOfLine ? (access.isWrite ? outOfLine->write : outOfLine->read) : checks.runtime.before,
                      {recordStart, address, variableStart(before, site)});

    IRBuilder<> flightCheck(afterPlace);
    flightCheck.SetCurrentDebugLocation(location);
    IRBuilder<> after(outOfLine ? afterPlace : afterCallPlace(flightCheck, checks.runtime));
    after.SetCurrentDebugLocation(location);
    after.CreateCall(outOfLine ? outOfLine->after : checks.runtime.after,
                     {recordStart, after.CreatePointerCast(access.address, pointer)});
}

// Carries the release point's location: the runtime may tell release points
// apart by the call's return address.
void checkRelease(Instruction* point, const CheckPlacement& checks)
{
    IRBuilder<> check(point);
    check.SetCurrentDebugLocation(point->getDebugLoc());
    IRBuilder<> release(checks.outOfLine ? point : releaseCallPlace(check, checks.runtime));
    release.SetCurrentDebugLocation(point->getDebugLoc());
    release.CreateCall(checks.outOfLine ? checks.outOfLine->release : checks.runtime.release);
}

}  // namespace

PreservedAnalyses InstrumentAccessesPass::run(Module& module, ModuleAnalysisManager&)
{
    SiteRecords records(module);
    Optional<RuntimeInterface> runtime;
    Optional<OutOfLineChecks> outOfLine;
    std::vector<Function*> functions;
    for (Function& function : module)
        if (isInstrumentedFunction(function))
            functions.push_back(&function);
    for (Function* function : functions) {
        std::vector<ChosenAccess> accesses = chooseAccesses(*function, {instrumentAll});
        std::vector<Instruction*> releasePoints = chooseReleasePoints(*function);
        if (accesses.empty() && releasePoints.empty())
            continue;
        if (!runtime)
            runtime = declareRuntime(module);
        bool inline_ = accesses.size() + releasePoints.size() <= kMaxInlineChecks;
        if (!inline_ && !outOfLine)
            outOfLine = defineOutOfLineChecks(module, *runtime);
        CheckPlacement checks{*runtime, inline_ && !accesses.empty() ? addLocalCountdown(*function, *runtime) : nullptr,
                              inline_ ? nullptr : &*outOfLine};
        // Each after-call goes right behind the access, so the two sides of
        // a memory transfer close in reverse order of opening.
        for (const ChosenAccess& access : accesses) {
            SiteDescription site = describeSite(access);
            bracket(access, records.add(*function, site, access.size, access.isWrite), site, checks);
        }
        for (Instruction* point : releasePoints)
            checkRelease(point, checks);
        if (checks.countdown)
            syncLocalCountdown(*function, checks.countdown, *runtime);
        if (checks.outOfLine)
            splitAtChecks(*function, *checks.outOfLine);
    }
    bool listsGlobals = emitGlobalTable(module, records);
    return runtime || listsGlobals ? PreservedAnalyses::none() : PreservedAnalyses::all();
}
