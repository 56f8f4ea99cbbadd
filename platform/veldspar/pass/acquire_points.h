// Where a thread might acquire: the points after which its accesses could be
// ordered after another thread's release. After each the thread records the
// release epoch (runtime/lingering.h), so that a flight lingering past
// another thread's release meets only threads that have not acquired since.
// A point missed here is a false report.
#pragma once

#include "early_functions.h"

#include <vector>

namespace llvm {
class Function;
class Instruction;
class Module;
}  // namespace llvm

// The instructions of an instrumented function before which the record
// goes. `leftAlone` are the module's functions that have a body but are not
// instrumented all the same.
std::vector<llvm::Instruction*> chooseAcquirePoints(llvm::Function& function, const FunctionSet& leftAlone);

// Emits the record before `point`: a load of the epoch and a thread-local
// store.
void recordAcquire(llvm::Module& module, llvm::Instruction* point);
