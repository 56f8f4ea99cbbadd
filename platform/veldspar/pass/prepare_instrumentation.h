// The module pass that runs before optimisation, so that the optimiser leaves
// the instrumentation what it needs: no access the source does not make, and
// the lines of the accesses it moves.
#pragma once

#include <llvm/IR/PassManager.h>

struct PrepareInstrumentationPass : llvm::PassInfoMixin<PrepareInstrumentationPass> {
    explicit PrepareInstrumentationPass(bool recordsLines) : recordsLines(recordsLines) {}

    bool recordsLines;  // off at -O0, which moves no access

    llvm::PreservedAnalyses run(llvm::Module& module, llvm::ModuleAnalysisManager& analyses);

    static bool isRequired() { return true; }
};
