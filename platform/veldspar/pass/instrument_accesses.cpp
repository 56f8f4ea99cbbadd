#include "instrument_accesses.h"

#include "access_choice.h"
#include "acquire_points.h"
#include "access_lines.h"
#include "early_functions.h"
#include "fast_path.h"
#include "global_table.h"
#include "heap_sites.h"
#include "inline_choice.h"
#include "loop_versions.h"
#include "out_of_line_checks.h"
#include "own_copies.h"
#include "program_calls.h"
#include "release_points.h"
#include "site_description.h"
#include "site_records.h"
#include "stack_objects.h"

#include <llvm/IR/Module.h>
#include <llvm/IR/PatternMatch.h>
#include <llvm/Support/CommandLine.h>
#include <llvm/Transforms/Utils/BasicBlockUtils.h>

using namespace llvm;
using namespace llvm::PatternMatch;

// Passed as `-mllvm -veldspar-instrument-all`: keeps the accesses that cannot
// race (non-escaping stack slots, constant globals, thread-locals) so that
// tests can see every access.
static cl::opt<bool> instrumentAll("veldspar-instrument-all",
                                   cl::desc("Instrument accesses that cannot race"), cl::init(false));

namespace {

// Where a function's checks go: inline, with the runtime's call in a cold
// block, or into calls to the module's out-of-line checks.
struct CheckPlacement {
    const RuntimeInterface& runtime;
    Optional<LocalThreadState> local;  // when the function has inline checks
    const OutOfLineChecks* outOfLine;  // when it has checks out of line
    SmallPtrSet<const Instruction*, 16> inlined;

    const OutOfLineChecks* outOfLineAt(const Instruction* instruction) const {
        return inlined.count(instruction) ? nullptr : outOfLine;
    }
};

Value* variableStart(IRBuilder<>& builder, const SiteDescription& site) {
    Type* pointer = builder.getInt8PtrTy();
    if (!site.storage) return ConstantPointerNull::get(cast<PointerType>(pointer));
    Value* storage = builder.CreatePointerCast(site.storage, pointer);
    if (site.storageOffset == 0) return storage;
    // The start of the variable, possibly outside `storage`: only the runtime's
    // subtraction ever uses it.
    return builder.CreateGEP(builder.getInt8Ty(), storage,
                             builder.getInt64(-static_cast<int64_t>(site.storageOffset)));
}

// Whether the access happens, when only the run can tell; null when it always does.
Value* happens(IRBuilder<>& builder, const ChosenAccess& access) {
    Value* condition = nullptr;
    auto require = [&](Value* test) {
        if (!match(test, m_One())) condition = condition ? builder.CreateAnd(condition, test) : test;
    };
    if (access.skippedWhenAt)
        require(
            builder.CreateICmpNE(builder.CreatePointerCast(access.address, builder.getInt8PtrTy()),
                                 builder.CreatePointerCast(access.skippedWhenAt, builder.getInt8PtrTy())));
    if (access.skippedWhenEmpty) require(builder.CreateIsNotNull(access.skippedWhenEmpty));
    if (access.mask) require(builder.CreateExtractElement(access.mask, access.lane));
    return condition;
}

Value* laneAddress(IRBuilder<>& builder, const ChosenAccess& access) {
    if (access.address->getType()->isVectorTy())
        return builder.CreatePointerCast(builder.CreateExtractElement(access.address, access.lane),
                                         builder.getInt8PtrTy());
    return builder.CreateConstInBoundsGEP1_64(
        builder.getInt8Ty(), builder.CreatePointerCast(access.address, builder.getInt8PtrTy()),
        uint64_t(access.lane) * access.size);
}

FunctionCallee outOfLineBefore(const OutOfLineChecks& checks, const ChosenAccess& access) {
    if (access.isAtomic) return access.isWrite ? checks.atomicWrite : checks.atomicRead;
    return access.isWrite ? checks.write : checks.read;
}

// The checks and calls carry the access's debug location, so that the
// runtime's return address maps to the access's source line. A lane of a
// vector access is bracketed on its own, in turn, right before the vector
// instruction: nested, only the first lane delivered would be seen.
void bracket(const ChosenAccess& access, Constant* record, const SiteDescription& site,
             const CheckPlacement& checks, CheckTests tests) {
    Instruction* instruction = access.instruction;
    const DebugLoc& location = instruction->getDebugLoc();
    Instruction* beforePlace = instruction;
    Instruction* afterPlace = instruction->getNextNode();
    Type* pointer = Type::getInt8PtrTy(instruction->getContext());
    IRBuilder<> test(instruction);
    test.SetCurrentDebugLocation(location);
    // Ahead of the test, where both calls can use it; a lane's lies in its test.
    Value* address = access.mask ? nullptr : test.CreatePointerCast(access.address, pointer);
    Value* condition = happens(test, access);
    if (condition) {
        beforePlace = SplitBlockAndInsertIfThen(condition, instruction, false);
        if (!access.mask) afterPlace = SplitBlockAndInsertIfThen(condition, afterPlace, false);
    }
    if (access.mask) afterPlace = beforePlace;
    Constant* recordStart = ConstantExpr::getPointerCast(record, pointer);
    const OutOfLineChecks* outOfLine = checks.outOfLineAt(instruction);

    IRBuilder<> check(beforePlace);
    check.SetCurrentDebugLocation(location);
    if (access.mask) address = laneAddress(check, access);
    Instruction* beforeCallPlace = beforePlace;
    // Whether the before-call was made, where that is known at the
    // after-check: a conditional access's two checks lie in blocks of their own.
    Value* beforeCalled = nullptr;
    if (access.isAtomic) tests = CheckTests::firstOrSlot;
    AccessBytes bytes{access.size, access.alignment};
    Value* length = checkedLength(access);
    // The module's out-of-line checks test one slot: an access that may
    // cover more granules calls the runtime, which tests them all.
    bool direct = length != nullptr || (outOfLine && !fitsOneGranule(bytes));
    if (!outOfLine && !direct) {
        BeforeCheck inlineCheck = beforeCheck(check, checks.runtime, *checks.local, recordStart, address,
                                              access.isWrite, bytes, tests);
        beforeCallPlace = inlineCheck.callPlace;
        if (!condition || access.mask) beforeCalled = inlineCheck.calls;
    }
    IRBuilder<> before(beforeCallPlace);
    before.SetCurrentDebugLocation(location);
    if (length)
        before.CreateCall(checks.runtime.beforeRange,
                          {recordStart, address, variableStart(before, site),
                           before.CreateZExtOrTrunc(length, before.getInt64Ty())});
    else
        before.CreateCall(outOfLine && !direct ? outOfLineBefore(*outOfLine, access) : checks.runtime.before,
                          {recordStart, address, variableStart(before, site)});

    IRBuilder<> flightCheck(afterPlace);
    flightCheck.SetCurrentDebugLocation(location);
    IRBuilder<> after(outOfLine ? afterPlace : afterCallPlace(flightCheck, checks.runtime, beforeCalled));
    after.SetCurrentDebugLocation(location);
    after.CreateCall(outOfLine ? outOfLine->after : checks.runtime.after, {recordStart, address});
}

// Carries the release point's location: the runtime may tell release points
// apart by the call's return address.
void checkRelease(Instruction* point, const CheckPlacement& checks) {
    IRBuilder<> check(point);
    check.SetCurrentDebugLocation(point->getDebugLoc());
    const OutOfLineChecks* outOfLine = checks.outOfLineAt(point);
    IRBuilder<> release(outOfLine ? point : releaseCallPlace(check, checks.runtime));
    release.SetCurrentDebugLocation(point->getDebugLoc());
    release.CreateCall(outOfLine ? outOfLine->release : checks.runtime.release);
}

}  // namespace

PreservedAnalyses InstrumentAccessesPass::run(Module& module, ModuleAnalysisManager&) {
    SiteRecords records(module);
    Optional<RuntimeInterface> runtime;
    Optional<OutOfLineChecks> outOfLine;
    FunctionSet early = functionsRunBeforeLibc(module);
    AccessLines lines(module);
    bool copied = callOwnCopies(module, early, lines);
    std::vector<Function*> functions;
    bool recorded = false;
    for (Function& function : module)
        if (isInstrumentedFunction(function) && !early.count(&function)) functions.push_back(&function);
    for (Function* function : functions) {
        std::vector<ChosenAccess> accesses = chooseAccesses(*function, {instrumentAll});
        std::vector<Instruction*> releasePoints = chooseReleasePoints(*function, early);
        // Emitted before the checks, so that the check of an access right
        // after an acquire point follows its record; and after the choices,
        // which would take the records for atomics.
        std::vector<Instruction*> acquirePoints = chooseAcquirePoints(*function, early);
        for (Instruction* point : acquirePoints) recordAcquire(module, point);
        recorded = recorded || !acquirePoints.empty();
        if (accesses.empty() && releasePoints.empty()) continue;
        lines.restore(accesses);
        if (!runtime) runtime = declareRuntime(module);
        SmallPtrSet<const Instruction*, 16> inlined = chooseInlineChecks(*function, accesses, releasePoints);
        auto isInlined = [&](const Instruction* instruction) { return inlined.count(instruction) != 0; };
        bool inlinedAccess =
            any_of(accesses, [&](const ChosenAccess& access) { return isInlined(access.instruction); });
        bool anyOutOfLine =
            !all_of(accesses, [&](const ChosenAccess& access) { return isInlined(access.instruction); }) ||
            !all_of(releasePoints, isInlined);
        if (anyOutOfLine && !outOfLine) outOfLine = defineOutOfLineChecks(module, *runtime);
        CheckPlacement checks{
            *runtime,
            inlinedAccess ? Optional<LocalThreadState>(addLocalThreadState(*function, *runtime)) : None,
            anyOutOfLine ? &*outOfLine : nullptr, std::move(inlined)};
        std::vector<SiteDescription> sites;
        std::vector<Constant*> siteRecords;
        for (const ChosenAccess& access : accesses) {
            sites.push_back(describeSite(access));
            siteRecords.push_back(records.add(*function, sites.back(), access.size, access.isWrite,
                                              access.isAtomic, access.acquires));
        }
        std::vector<FastAccess> fast;
        if (checks.local)
            fast = versionLoops(*function, accesses, siteRecords, checks.inlined, releasePoints, *runtime,
                                *checks.local);
        for (const FastAccess& copy : fast) checks.inlined.insert(copy.access.instruction);
        // An atomic is a release point too: its check comes after the
        // release check, once the thread's own flights have ended.
        for (Instruction* point : releasePoints) checkRelease(point, checks);
        // Each after-call goes right behind the access (ahead of an atomic's
        // acquire record), so the two sides of a memory transfer close in
        // reverse order of opening.
        for (size_t index = 0; index < accesses.size(); ++index)
            bracket(accesses[index], siteRecords[index], sites[index], checks, CheckTests::all);
        for (const FastAccess& copy : fast)
            bracket(copy.access, siteRecords[copy.original], sites[copy.original], checks, CheckTests::slot);
        if (checks.local) syncLocalThreadState(*function, *checks.local, *runtime);
        if (checks.outOfLine) splitAtChecks(*function, *checks.outOfLine);
    }
    LibraryHeaders headers;
    AllocatingFunctions allocating = libraryFunctionsAllocating(module, headers);
    for (Function* function : functions) {
        reportHeapBlocks(*function, records);
        reportStackObjects(*function, records);
        markProgramCalls(*function, allocating, records, headers);
    }
    bool listsGlobals = emitGlobalTable(module, records);
    return runtime || recorded || listsGlobals || copied || !functions.empty() ? PreservedAnalyses::none()
                                                                               : PreservedAnalyses::all();
}
