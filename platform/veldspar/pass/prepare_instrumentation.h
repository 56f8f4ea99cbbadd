// The module pass that runs before optimisation, so that the optimiser leaves
// the instrumentation what it needs: no access the source does not make, and
// the lines of the accesses it moves.
#ifndef VELDSPAR_PASS_PREPARE_INSTRUMENTATION_H
#define VELDSPAR_PASS_PREPARE_INSTRUMENTATION_H

#include <llvm/IR/PassManager.h>

struct PrepareInstrumentationPass : llvm::PassInfoMixin<PrepareInstrumentationPass> {
    explicit PrepareInstrumentationPass(bool recordsLines) : recordsLines(recordsLines) {}

    bool recordsLines;  // off at -O0, which moves no access

    llvm::PreservedAnalyses run(llvm::Module& module, llvm::ModuleAnalysisManager& analyses);

    static bool isRequired() { return true; }
};

#endif
