// The module pass that brackets memory accesses with calls to the runtime.
#pragma once

#include <llvm/IR/PassManager.h>

struct InstrumentAccessesPass : llvm::PassInfoMixin<InstrumentAccessesPass> {
    llvm::PreservedAnalyses run(llvm::Module& module, llvm::ModuleAnalysisManager& analyses);

    // Clang marks -O0 functions optnone, which skips passes that are not required.
    static bool isRequired() { return true; }
};
