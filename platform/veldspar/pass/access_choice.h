// Which memory accesses of a function get instrumented.
#pragma once

#include <llvm/ADT/StringRef.h>

#include <cstdint>
#include <vector>

namespace llvm {
class Function;
class Instruction;
class Value;
}  // namespace llvm

// The runtime's own functions and records, and the compiler's llvm.* tables.
bool isToolchainName(llvm::StringRef name);

// One side of an access: a load, a store, or the read or the write of a
// memory intrinsic (a memcpy yields two).
struct ChosenAccess {
    llvm::Instruction* instruction;
    llvm::Value* address;
    bool isWrite;
    uint32_t size;  // bytes; 0 when not known at compile time
    // For the read of a memory transfer, its destination: a transfer onto its
    // own source is one access, not a read that the write conflicts with.
    llvm::Value* skippedWhenAt = nullptr;
    // A memory intrinsic's length when only known at run time: a transfer of
    // no bytes touches no memory and is no access.
    llvm::Value* skippedWhenEmpty = nullptr;
    // For one lane of a masked vector access, its mask and lane; `address` is
    // then the vector's start (masked load or store) or its vector of
    // addresses (gather or scatter), and `size` one element's.
    llvm::Value* mask = nullptr;
    unsigned lane = 0;
    // An atomic load, store, read-modify-write or compare-exchange (the last
    // two are writes): checked against plain flights only (runtime/site.h).
    bool isAtomic = false;
    bool acquires = false;   // an atomic with acquire or stronger order
    uint64_t alignment = 1;  // known of `address`, in bytes
};

// Memory intrinsics whose length is not known at compile time or spans
// more than a few granules have no inline check (runtime/site.h): the
// runtime is called with the length.
const uint32_t kMaxInlineCheckedLength = 32;

// The length operand of such an intrinsic; null for any other access.
llvm::Value* checkedLength(const ChosenAccess& access);

struct AccessChoice {
    // Also keep accesses that cannot race: non-escaping stack slots, constant
    // globals and thread-locals.
    bool includeThreadPrivate;
};

bool isInstrumentedFunction(const llvm::Function& function);

// In program order; the two sides of a memory transfer read first, the lanes
// of a vector access in lane order.
std::vector<ChosenAccess> chooseAccesses(llvm::Function& function, AccessChoice choice);
