#include "access_choice.h"

#include <llvm/ADT/DenseMap.h>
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

bool isToolchainName(StringRef name)
{
    return name.startswith("__veldspar_") || name.startswith("llvm.");
}

namespace {

uint32_t clampedSize(uint64_t bytes)
{
    return static_cast<uint32_t>(std::min<uint64_t>(bytes, std::numeric_limits<uint32_t>::max()));
}

uint32_t accessedBytes(const DataLayout& layout, Type* type)
{
    TypeSize size = layout.getTypeStoreSize(type);
    return size.isScalable() ? 0 : clampedSize(size.getFixedSize());
}

uint32_t intrinsicLength(const MemIntrinsic& intrinsic)
{
    auto* length = dyn_cast<ConstantInt>(intrinsic.getLength());
    return length ? clampedSize(length->getZExtValue()) : 0;
}

class AccessFilter {
public:
    explicit AccessFilter(AccessChoice choice) : choice_(choice) {}

    bool keeps(Value* address, bool isWrite)
    {
        // The runtime takes addresses in the default address space.
        if (address->getType()->getPointerAddressSpace() != 0)
            return false;
        const Value* object = getUnderlyingObject(address, 0);
        if (auto* global = dyn_cast<GlobalVariable>(object)) {
            if (isToolchainName(global->getName()))
                return false;
            if (choice_.includeThreadPrivate)
                return true;
            return !global->isThreadLocal() && !(global->isConstant() && !isWrite);
        }
        if (auto* slot = dyn_cast<AllocaInst>(object))
            return choice_.includeThreadPrivate || escapes(slot);
        return true;
    }

private:
    bool escapes(const AllocaInst* slot)
    {
        auto known = escapes_.find(slot);
        if (known != escapes_.end())
            return known->second;
        bool result = PointerMayBeCaptured(slot, /*ReturnCaptures=*/true, /*StoreCaptures=*/true);
        escapes_[slot] = result;
        return result;
    }

    AccessChoice choice_;
    DenseMap<const AllocaInst*, bool> escapes_;
};

}  // namespace

bool isInstrumentedFunction(const Function& function)
{
    return !function.isDeclaration() && !function.getName().startswith("__veldspar_") &&
           !function.hasFnAttribute(Attribute::DisableSanitizerInstrumentation) &&
           !function.hasFnAttribute(Attribute::Naked);
}

std::vector<ChosenAccess> chooseAccesses(Function& function, AccessChoice choice)
{
    const DataLayout& layout = function.getParent()->getDataLayout();
    AccessFilter filter(choice);
    std::vector<ChosenAccess> chosen;
    auto consider = [&](Instruction& instruction, Value* address, bool isWrite, uint32_t size,
                        Value* skippedWhenAt = nullptr) {
        if (filter.keeps(address, isWrite))
            chosen.push_back({&instruction, address, isWrite, size, skippedWhenAt});
    };
    for (Instruction& instruction : instructions(function)) {
        // Atomics are synchronisation and cannot form a data race.
        if (auto* load = dyn_cast<LoadInst>(&instruction)) {
            if (!load->isAtomic())
                consider(*load, load->getPointerOperand(), false, accessedBytes(layout, load->getType()));
        } else if (auto* store = dyn_cast<StoreInst>(&instruction)) {
            if (!store->isAtomic())
                consider(*store, store->getPointerOperand(), true,
                         accessedBytes(layout, store->getValueOperand()->getType()));
        } else if (auto* transfer = dyn_cast<MemTransferInst>(&instruction)) {
            consider(*transfer, transfer->getRawSource(), false, intrinsicLength(*transfer),
                     transfer->getRawDest());
            consider(*transfer, transfer->getRawDest(), true, intrinsicLength(*transfer));
        } else if (auto* set = dyn_cast<MemSetInst>(&instruction)) {
            consider(*set, set->getRawDest(), true, intrinsicLength(*set));
        }
    }
    return chosen;
}
