#include "fast_path.h"

#include "site.h"

#include <llvm/ADT/SmallPtrSet.h>
#include <llvm/IR/Dominators.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/MDBuilder.h>
#include <llvm/IR/Module.h>
#include <llvm/Transforms/Utils/BasicBlockUtils.h>
#include <llvm/Transforms/Utils/PromoteMemToReg.h>

#include <cstddef>

using namespace llvm;

namespace {

// Initial-exec, not the general dynamic model that -fPIC would otherwise get:
// no __tls_get_addr call on the way to the access.
Constant* threadLocal(Module& module, StringRef name, Type* type) {
    return module.getOrInsertGlobal(name, type, [&] {
        return new GlobalVariable(module, type, false, GlobalValue::ExternalLinkage, nullptr, name, nullptr,
                                  GlobalValue::InitialExecTLSModel);
    });
}

Constant* fieldOf(Constant* start, size_t offset, Type* type) {
    LLVMContext& context = start->getContext();
    Type* byte = Type::getInt8Ty(context);
    Constant* bytes = ConstantExpr::getPointerCast(start, Type::getInt8PtrTy(context));
    Constant* field = ConstantExpr::getInBoundsGetElementPtr(
        byte, bytes, ConstantInt::get(Type::getInt64Ty(context), offset));
    return ConstantExpr::getPointerCast(field, type->getPointerTo());
}

// Written by other threads while this one reads it, hence atomic, though
// relaxed: a plain load on x86.
LoadInst* loadShared(IRBuilder<>& builder, Type* type, Value* place, unsigned alignment) {
    LoadInst* load = builder.CreateAlignedLoad(type, place, Align(alignment));
    load->setAtomic(AtomicOrdering::Monotonic);
    return load;
}

Instruction* coldBranch(IRBuilder<>& builder, Value* taken) {
    MDNode* rarely = MDBuilder(builder.getContext()).createBranchWeights(1, 1u << 20);
    return SplitBlockAndInsertIfThen(taken, &*builder.GetInsertPoint(), false, rarely);
}

const uint64_t kGranule = uint64_t{1} << VELDSPAR_GRANULE_SHIFT;

// The hash of the granule of an address known to be aligned to `alignment`.
Value* granuleHash(IRBuilder<>& builder, Value* address, uint64_t alignment) {
    Value* start = builder.CreatePtrToInt(address, builder.getInt64Ty());
    if (alignment < kGranule) start = builder.CreateAnd(start, VELDSPAR_GRANULE_MASK);
    return builder.CreateMul(start, builder.getInt64(VELDSPAR_FLIGHT_HASH));
}

// The flight table's slot for `address` (VELDSPAR_FLIGHT_SLOT). An address
// whole granules from another (so as aligned) has the other's hash plus its
// distance times the multiplier, so the checks of neighbouring places (the
// interleaved parts of a vectorised loop, fields of one record) share one
// multiplication.
Value* flightSlotPlace(IRBuilder<>& builder, const RuntimeInterface& runtime, Value* address,
                       uint64_t alignment) {
    const DataLayout& layout = builder.GetInsertBlock()->getModule()->getDataLayout();
    APInt offset(64, 0);
    Value* base = address->stripAndAccumulateConstantOffsets(layout, offset, true);
    uint64_t bytes = offset.getZExtValue();
    Value* hash = base != address && bytes % kGranule == 0
                      ? builder.CreateAdd(granuleHash(builder, base, alignment),
                                          builder.getInt64(bytes * VELDSPAR_FLIGHT_HASH))
                      : granuleHash(builder, address, alignment);
    Value* slotIndex = builder.CreateLShr(hash, 64 - VELDSPAR_FLIGHT_SLOT_BITS);
    Type* table = ArrayType::get(builder.getInt32Ty(), 1u << VELDSPAR_FLIGHT_SLOT_BITS);
    return builder.CreateInBoundsGEP(table, runtime.flights, {builder.getInt64(0), slotIndex});
}

}  // namespace

namespace {

// The most granules that `size` bytes at an address of this alignment cover.
uint64_t mostGranules(uint64_t size, uint64_t alignment) {
    return (size - 1 + kGranule - std::min(alignment, kGranule)) / kGranule + 1;
}

}  // namespace

// A slot tells for its granule and the next (runtime/overlap.h).
bool fitsOneGranule(AccessBytes bytes) {
    return mostGranules(std::max<uint32_t>(bytes.size, 1), bytes.alignment) <= 2;
}

std::vector<Value*> granuleSlotPlaces(IRBuilder<>& builder, const RuntimeInterface& runtime, Value* address,
                                      AccessBytes bytes) {
    uint64_t size = std::max<uint32_t>(bytes.size, 1);
    std::vector<Value*> places{flightSlotPlace(builder, runtime, address, bytes.alignment)};
    auto at = [&](uint64_t offset, uint64_t alignment) {
        Value* probe = builder.CreateConstGEP1_64(
            builder.getInt8Ty(), builder.CreatePointerCast(address, builder.getInt8PtrTy()), offset);
        places.push_back(flightSlotPlace(builder, runtime, probe, alignment));
    };
    // Each probe two granules on tells for the next two; the last byte is
    // probed too when the bytes may reach past what the others tell for.
    for (uint64_t offset = 2 * kGranule; offset < size; offset += 2 * kGranule) at(offset, bytes.alignment);
    if (mostGranules(size, bytes.alignment) > 2 * places.size()) at(size - 1, 1);
    return places;
}

Value* slotsMayConflict(IRBuilder<>& builder, const std::vector<Value*>& slotPlaces, bool write) {
    Value* slots = nullptr;
    for (Value* place : slotPlaces) {
        Value* slot = loadShared(builder, builder.getInt32Ty(), place, 4);
        slots = slots ? builder.CreateOr(slots, slot) : slot;
    }
    // A write meets flights of either kind, a read only write flights (the
    // slots' high half).
    return builder.CreateIsNotNull(write ? slots : builder.CreateLShr(slots, 16));
}

RuntimeInterface declareRuntime(Module& module) {
    LLVMContext& context = module.getContext();
    Type* pointer = Type::getInt8PtrTy(context);
    Type* none = Type::getVoidTy(context);
    Type* word = Type::getInt64Ty(context);
    AttributeList attributes = AttributeList().addFnAttribute(context, Attribute::NoUnwind);
    Constant* thread =
        threadLocal(module, "__veldspar_thread", StructType::get(context, {word, pointer, word, word}));
    Type* table = ArrayType::get(Type::getInt32Ty(context), 1u << VELDSPAR_FLIGHT_SLOT_BITS);
    Constant* flights = module.getOrInsertGlobal("__veldspar_flights", table);
    Constant* running = module.getOrInsertGlobal("__veldspar_running", word);
    return {module.getOrInsertFunction("__veldspar_before", attributes, none, pointer, pointer, pointer),
            module.getOrInsertFunction("__veldspar_before_range", attributes, none, pointer, pointer, pointer,
                                       word),
            module.getOrInsertFunction("__veldspar_after", attributes, none, pointer, pointer),
            module.getOrInsertFunction("__veldspar_release", attributes, none),
            fieldOf(thread, offsetof(veldspar_thread, countdown), word),
            fieldOf(thread, offsetof(veldspar_thread, flight_site), pointer),
            fieldOf(thread, offsetof(veldspar_thread, open_flights), word),
            fieldOf(thread, offsetof(veldspar_thread, site_bit), word),
            ConstantExpr::getPointerCast(flights, table->getPointerTo()),
            ConstantExpr::getPointerCast(running, word->getPointerTo())};
}

LocalThreadState addLocalThreadState(Function& function, const RuntimeInterface& runtime) {
    IRBuilder<> entry(&*function.getEntryBlock().getFirstInsertionPt());
    LocalThreadState local{entry.CreateAlloca(entry.getInt64Ty(), nullptr, "veldspar.countdown"),
                           entry.CreateAlloca(entry.getInt64Ty(), nullptr, "veldspar.site_bit")};
    entry.CreateStore(entry.CreateAlignedLoad(entry.getInt64Ty(), runtime.countdown, Align(8)),
                      local.countdown);
    entry.CreateStore(entry.CreateAlignedLoad(entry.getInt64Ty(), runtime.siteBit, Align(8)), local.siteBit);
    return local;
}

namespace {

void writeBack(Instruction* place, const LocalThreadState& local, const RuntimeInterface& runtime) {
    IRBuilder<> builder(place);
    builder.CreateAlignedStore(builder.CreateLoad(builder.getInt64Ty(), local.countdown), runtime.countdown,
                               Align(8));
}

void readAgain(Instruction* place, const LocalThreadState& local, const RuntimeInterface& runtime) {
    IRBuilder<> builder(place);
    builder.CreateStore(builder.CreateAlignedLoad(builder.getInt64Ty(), runtime.countdown, Align(8)),
                        local.countdown);
    builder.CreateStore(builder.CreateAlignedLoad(builder.getInt64Ty(), runtime.siteBit, Align(8)),
                        local.siteBit);
}

// Calls that may reach instrumented code or the runtime; intrinsics and
// inline assembly (asm goto included, the one kind of callbr) do not.
bool mayCallOut(const CallBase& call) {
    if (call.isInlineAsm()) return false;
    const Function* callee = call.getCalledFunction();
    return callee == nullptr || !callee->isIntrinsic();
}

}  // namespace

CallInst* musttailCallBefore(Instruction& exit) {
    Instruction* previous = exit.getPrevNode();
    if (previous != nullptr && isa<BitCastInst>(previous)) previous = previous->getPrevNode();
    auto* call = dyn_cast_or_null<CallInst>(previous);
    return call != nullptr && call->isMustTailCall() ? call : nullptr;
}

void syncLocalThreadState(Function& function, const LocalThreadState& local,
                          const RuntimeInterface& runtime) {
    std::vector<Instruction*> exits;
    std::vector<CallBase*> calls;
    for (BasicBlock& block : function)
        for (Instruction& instruction : block) {
            if (isa<ReturnInst>(instruction) || isa<ResumeInst>(instruction))
                exits.push_back(&instruction);
            else if (auto* call = dyn_cast<CallBase>(&instruction))
                if (mayCallOut(*call)) calls.push_back(call);
        }
    for (Instruction* exit : exits)
        if (musttailCallBefore(*exit) == nullptr) writeBack(exit, local, runtime);
    // Every unwind edge comes from an invoke, which wrote the copy back.
    SmallPtrSet<BasicBlock*, 8> landings;
    for (CallBase* call : calls) {
        writeBack(call, local, runtime);
        if (auto* invoke = dyn_cast<InvokeInst>(call)) {
            BasicBlock* normal = invoke->getNormalDest();
            if (normal->getSinglePredecessor() == nullptr) normal = SplitEdge(invoke->getParent(), normal);
            readAgain(&*normal->getFirstInsertionPt(), local, runtime);
            if (landings.insert(invoke->getUnwindDest()).second)
                readAgain(&*invoke->getUnwindDest()->getFirstInsertionPt(), local, runtime);
        } else if (!cast<CallInst>(call)->isMustTailCall()) {
            readAgain(call->getNextNode(), local, runtime);
        }
    }
    DominatorTree tree(function);
    PromoteMemToReg({local.countdown, local.siteBit}, tree);
}

// Each test branches to the before-call on its own rather than all being
// combined into one condition: the countdown then depends only on the
// previous one, not on the loads and compares of the previous check, and
// does not chain a loop's iterations to each other.
BeforeCheck beforeCheck(IRBuilder<>& builder, const RuntimeInterface& runtime, const LocalThreadState& local,
                        Value* record, Value* address, bool write, AccessBytes bytes, CheckTests tests) {
    LLVMContext& context = builder.getContext();
    Type* word = builder.getInt64Ty();
    BasicBlock* head = builder.GetInsertBlock();
    Function* function = head->getParent();
    BasicBlock* join = head->splitBasicBlock(builder.GetInsertPoint(), "veldspar.checked");
    BasicBlock* call = BasicBlock::Create(context, "veldspar.before", function, join);
    BranchInst::Create(join, call);
    head->getTerminator()->eraseFromParent();
    builder.SetInsertPoint(head);
    MDNode* rarelyFails = MDBuilder(context).createBranchWeights(1u << 20, 1);
    auto passOn = [&](Value* passes) {
        BasicBlock* next = BasicBlock::Create(context, "veldspar.check", function, call);
        builder.CreateCondBr(passes, next, call, rarelyFails);
        builder.SetInsertPoint(next);
    };

    // Ahead of the first test, where the checks of later accesses at the
    // same address can share them.
    std::vector<Value*> slotPlaces = granuleSlotPlaces(builder, runtime, address, bytes);
    LoadInst* countdown = nullptr;
    if (tests == CheckTests::all) {
        countdown = builder.CreateLoad(word, local.countdown);
        passOn(builder.CreateICmpUGT(countdown, builder.getInt64(1)));
    }
    if (tests != CheckTests::slot) {
        Value* seenByPlace = builder.CreatePointerCast(
            builder.CreateConstInBoundsGEP1_64(builder.getInt8Ty(), record, offsetof(veldspar_site, seen_by)),
            word->getPointerTo());
        Value* seenBy = loadShared(builder, word, seenByPlace, 8);
        passOn(builder.CreateIsNotNull(builder.CreateAnd(seenBy, builder.CreateLoad(word, local.siteBit))));
    }
    passOn(builder.CreateNot(slotsMayConflict(builder, slotPlaces, write)));
    // Counted down only when passing: the runtime counts the others itself.
    if (countdown) builder.CreateStore(builder.CreateSub(countdown, builder.getInt64(1)), local.countdown);
    BasicBlock* passed = builder.GetInsertBlock();
    builder.CreateBr(join);

    builder.SetInsertPoint(join, join->begin());
    PHINode* calls = builder.CreatePHI(builder.getInt1Ty(), 2, "veldspar.called");
    calls->addIncoming(builder.getFalse(), passed);
    calls->addIncoming(builder.getTrue(), call);
    return {call->getTerminator(), calls};
}

Instruction* afterCallPlace(IRBuilder<>& builder, const RuntimeInterface& runtime, Value* beforeCalled) {
    if (beforeCalled) {
        Instruction* place = coldBranch(builder, beforeCalled);
        builder.SetInsertPoint(place->getParent(), place->getIterator());
    }
    Value* flightSite = builder.CreateAlignedLoad(builder.getInt8PtrTy(), runtime.flightSite, Align(8));
    return coldBranch(builder, builder.CreateIsNotNull(flightSite));
}

Instruction* releaseCallPlace(IRBuilder<>& builder, const RuntimeInterface& runtime) {
    Value* open = builder.CreateAlignedLoad(builder.getInt64Ty(), runtime.openFlights, Align(8));
    return coldBranch(builder, builder.CreateIsNotNull(open));
}
