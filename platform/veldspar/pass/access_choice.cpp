/*
 * Walks a function's instructions once, turns its memory operations into ChosenAccess records and
 * drops those whose address cannot matter to a race. chooseAccesses decodes each kind of
 * instruction and passes the result through its consider lambda, where AccessFilter judges the
 * object behind the address and alignmentOf fills in the alignment. Size 0 stands for "unknown"
 * throughout, and checkedLength relies on that when it later decides whether an intrinsic's length
 * is needed. The IR is only read here, which keeps the filter's cached answers valid for the whole
 * walk.
 */
#include "access_choice.h"

#include <llvm/ADT/DenseMap.h>
#include <llvm/ADT/Optional.h>
#include <llvm/Analysis/CaptureTracking.h>
#include <llvm/Analysis/ValueTracking.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/IntrinsicInst.h>
#include <llvm/IR/Module.h>

#include <limits>

using namespace llvm;

bool isToolchainName(StringRef name) { return name.startswith("__veldspar_") || name.startswith("llvm."); }

namespace {

// Saturates rather than truncates: a length of 2^32 would wrap to 0 and be taken for an unknown
// size.
uint32_t clampedSize(uint64_t bytes) {
    return static_cast<uint32_t>(std::min<uint64_t>(bytes, std::numeric_limits<uint32_t>::max()));
}

// The store size leaves out padding between array elements, so an x86 80-bit float counts 10
// bytes, not 16. A scalable vector's size depends on the processor and is given as 0.
uint32_t accessedBytes(const DataLayout& layout, Type* type) {
    TypeSize size = layout.getTypeStoreSize(type);
    return size.isScalable() ? 0 : clampedSize(size.getFixedSize());
}

// A constant zero would also give 0 here, so callers rule that out with isEmpty first; what
// remains at 0 has no length known at compile time.
uint32_t intrinsicLength(const MemIntrinsic& intrinsic) {
    auto* length = dyn_cast<ConstantInt>(intrinsic.getLength());
    return length ? clampedSize(length->getZExtValue()) : 0;
}

bool isEmpty(const MemIntrinsic& intrinsic) {
    auto* length = dyn_cast<ConstantInt>(intrinsic.getLength());
    return length && length->isZero();
}

Value* lengthIfVariable(const MemIntrinsic& intrinsic) {
    return isa<Constant>(intrinsic.getLength()) ? nullptr : intrinsic.getLength();
}

// The operands of a masked vector access: the accessed vector's type, the
// address (or vector of addresses) and the mask.
struct MaskedAccess {
    Type* vector;
    Value* address;
    Value* mask;
    bool isWrite;
};

// Operand positions follow LLVM's signatures: loads and gathers take address, alignment, mask,
// while stores and scatters put the stored value first and so shift the rest by one. The vector's
// type is therefore the result's for a read and the first operand's for a write.
Optional<MaskedAccess> maskedAccess(const IntrinsicInst& intrinsic) {
    switch (intrinsic.getIntrinsicID()) {
        case Intrinsic::masked_load:
        case Intrinsic::masked_gather:
            return MaskedAccess{intrinsic.getType(), intrinsic.getArgOperand(0), intrinsic.getArgOperand(2),
                                false};
        case Intrinsic::masked_store:
        case Intrinsic::masked_scatter:
            return MaskedAccess{intrinsic.getArgOperand(0)->getType(), intrinsic.getArgOperand(1),
                                intrinsic.getArgOperand(3), true};
        default:
            return None;
    }
}

class AccessFilter {
  public:
    explicit AccessFilter(AccessChoice choice) : choice_(choice) {}

    bool keeps(Value* address, bool isWrite) {
        // The runtime takes addresses in the default address space.
        if (address->getType()->getPointerAddressSpace() != 0) return false;
        // Depth 0 lifts the limit on the walk through casts and address arithmetic. A gather's or
        // scatter's vector of addresses comes back as itself, matches neither case below and is
        // kept.
        const Value* object = getUnderlyingObject(address, 0);
        if (auto* global = dyn_cast<GlobalVariable>(object)) {
            // Tested before includeThreadPrivate, so the toolchain's own globals stay out even
            // when that option asks for everything else.
            if (isToolchainName(global->getName())) return false;
            if (choice_.includeThreadPrivate) return true;
            // Only reads of a constant global are dropped; a write to one is still kept.
            return !global->isThreadLocal() && !(global->isConstant() && !isWrite);
        }
        if (auto* slot = dyn_cast<AllocaInst>(object)) return choice_.includeThreadPrivate || escapes(slot);
        return true;
    }

  private:
    // Returning the slot's address or storing it anywhere counts as an escape, since other code
    // could then reach it. The answer covers the whole function, not just the code before an
    // access, so one walk over the slot's uses serves all its accesses.
    bool escapes(const AllocaInst* slot) {
        auto known = escapes_.find(slot);
        if (known != escapes_.end()) return known->second;
        bool result = PointerMayBeCaptured(slot, /*ReturnCaptures=*/true, /*StoreCaptures=*/true);
        escapes_[slot] = result;
        return result;
    }

    AccessChoice choice_;
    DenseMap<const AllocaInst*, bool> escapes_;
};

// A transfer has two alignments and isWrite selects the side: with destination 16 and source 4,
// the write gets 16 and the read 4. An alignment the intrinsic doesn't state counts as 1, which
// promises nothing.
uint64_t alignmentOf(const Instruction& instruction, bool isWrite) {
    if (auto* load = dyn_cast<LoadInst>(&instruction)) return load->getAlign().value();
    if (auto* store = dyn_cast<StoreInst>(&instruction)) return store->getAlign().value();
    if (auto* update = dyn_cast<AtomicRMWInst>(&instruction)) return update->getAlign().value();
    if (auto* exchange = dyn_cast<AtomicCmpXchgInst>(&instruction)) return exchange->getAlign().value();
    if (auto* transfer = dyn_cast<MemTransferInst>(&instruction))
        return (isWrite ? transfer->getDestAlign() : transfer->getSourceAlign()).valueOrOne().value();
    if (auto* set = dyn_cast<MemSetInst>(&instruction)) return set->getDestAlign().valueOrOne().value();
    return 1;
}

}  // namespace

// A constant length of 32 gives null and one of 33 gives the operand, as does a size of 0, because
// the length is then unknown.
Value* checkedLength(const ChosenAccess& access) {
    auto* intrinsic = dyn_cast<MemIntrinsic>(access.instruction);
    if (intrinsic == nullptr || (access.size != 0 && access.size <= kMaxInlineCheckedLength)) return nullptr;
    return intrinsic->getLength();
}

// A naked function has no prologue to set up a frame, so code inserted into it could not count on
// a usable stack.
bool isInstrumentedFunction(const Function& function) {
    return !function.isDeclaration() && !function.getName().startswith("__veldspar_") &&
           !function.hasFnAttribute(Attribute::DisableSanitizerInstrumentation) &&
           !function.hasFnAttribute(Attribute::Naked);
}

std::vector<ChosenAccess> chooseAccesses(Function& function, AccessChoice choice) {
    const DataLayout& layout = function.getParent()->getDataLayout();
    AccessFilter filter(choice);
    std::vector<ChosenAccess> chosen;
    // Every record passes through here, so the filter has a say in each access, and in each side
    // of a transfer separately: a copy from a private slot to shared memory keeps only its write.
    auto consider = [&](ChosenAccess access) {
        if (!filter.keeps(access.address, access.isWrite)) return;
        // A lane's alignment is its element's at most; 1 keeps its check whole.
        if (!access.mask) access.alignment = alignmentOf(*access.instruction, access.isWrite);
        chosen.push_back(access);
    };
    auto considerAtomic = [&](Instruction* instruction, Value* address, bool isWrite, Type* type,
                              bool acquires) {
        ChosenAccess access{instruction, address, isWrite, accessedBytes(layout, type)};
        access.isAtomic = true;
        access.acquires = acquires;
        consider(access);
    };
    for (Instruction& instruction : instructions(function)) {
        if (auto* load = dyn_cast<LoadInst>(&instruction)) {
            if (load->isAtomic())
                considerAtomic(load, load->getPointerOperand(), false, load->getType(),
                               isAcquireOrStronger(load->getOrdering()));
            else
                consider({load, load->getPointerOperand(), false, accessedBytes(layout, load->getType())});
        } else if (auto* store = dyn_cast<StoreInst>(&instruction)) {
            // An atomic store reads nothing and so acquires nothing, even when sequentially
            // consistent, an order isAcquireOrStronger would accept.
            if (store->isAtomic())
                considerAtomic(store, store->getPointerOperand(), true, store->getValueOperand()->getType(),
                               false);
            else
                consider({store, store->getPointerOperand(), true,
                          accessedBytes(layout, store->getValueOperand()->getType())});
        } else if (auto* update = dyn_cast<AtomicRMWInst>(&instruction)) {
            considerAtomic(update, update->getPointerOperand(), true, update->getValOperand()->getType(),
                           isAcquireOrStronger(update->getOrdering()));
        } else if (auto* exchange = dyn_cast<AtomicCmpXchgInst>(&instruction)) {
            // A failed exchange still reads the value, so acquire order on either outcome is
            // enough.
            considerAtomic(exchange, exchange->getPointerOperand(), true,
                           exchange->getNewValOperand()->getType(),
                           isAcquireOrStronger(exchange->getSuccessOrdering()) ||
                               isAcquireOrStronger(exchange->getFailureOrdering()));
        } else if (auto* transfer = dyn_cast<MemTransferInst>(&instruction)) {
            if (isEmpty(*transfer)) continue;
            Value* length = lengthIfVariable(*transfer);
            // Only the read carries the destination to compare with, so a transfer onto itself is
            // still represented by its write. A constant 24-byte copy gives two records of size 24
            // without a length; a copy of n bytes gives two of size 0, each with n as the value to
            // test for emptiness.
            consider({transfer, transfer->getRawSource(), false, intrinsicLength(*transfer),
                      transfer->getRawDest(), length});
            consider({transfer, transfer->getRawDest(), true, intrinsicLength(*transfer), nullptr, length});
        } else if (auto* set = dyn_cast<MemSetInst>(&instruction)) {
            if (!isEmpty(*set))
                consider(
                    {set, set->getRawDest(), true, intrinsicLength(*set), nullptr, lengthIfVariable(*set)});
        } else if (auto* intrinsic = dyn_cast<IntrinsicInst>(&instruction)) {
            Optional<MaskedAccess> masked = maskedAccess(*intrinsic);
            auto* vector = masked ? dyn_cast<FixedVectorType>(masked->vector) : nullptr;
            // A scalable vector has no lane count at compile time to loop over, so its masked
            // accesses are passed over.
            if (!vector) continue;
            uint32_t laneSize = accessedBytes(layout, vector->getElementType());
            // A masked load of four 32-bit integers becomes four records of size 4, lanes 0 to 3,
            // all with the same instruction, address and mask; users must combine address and lane
            // to find the bytes.
            for (unsigned lane = 0; lane < vector->getNumElements(); ++lane)
                consider({intrinsic, masked->address, masked->isWrite, laneSize, nullptr, nullptr,
                          masked->mask, lane});
        }
    }
    return chosen;
}
