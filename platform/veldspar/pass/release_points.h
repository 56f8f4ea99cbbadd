// Where a thread might release: the points after which another thread's
// access could be ordered after this thread's earlier accesses. Open flights
// must be closed before each (runtime/site.h).
#pragma once

#include "early_functions.h"

#include <vector>

namespace llvm {
class Function;
class Instruction;
}  // namespace llvm

// Whether code not built by us may call the function, and so may release as
// soon as it returns, and may have acquired just before it calls.
bool mayReturnToUnknownCode(const llvm::Function& function, const FunctionSet& leftAlone);

// In program order, the instructions of an instrumented function before
// which the release check goes. `leftAlone` are the module's functions that
// have a body but are not instrumented all the same.
std::vector<llvm::Instruction*> chooseReleasePoints(llvm::Function& function, const FunctionSet& leftAlone);
