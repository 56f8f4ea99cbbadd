// The module pass that brackets memory accesses with calls to the runtime.
#ifndef VELDSPAR_PASS_INSTRUMENT_ACCESSES_H
#define VELDSPAR_PASS_INSTRUMENT_ACCESSES_H

#include <llvm/IR/PassManager.h>

struct InstrumentAccessesPass : llvm::PassInfoMixin<InstrumentAccessesPass> {
    llvm::PreservedAnalyses run(llvm::Module& module, llvm::ModuleAnalysisManager& analyses);

    // Clang marks -O0 functions optnone, which skips passes that are not required.
    static bool isRequired() { return true; }
};

#endif
