// Entry point through which clang's -fpass-plugin loads the instrumentation.
#include "instrument_accesses.h"
#include "prepare_instrumentation.h"

#include <llvm/Passes/PassBuilder.h>
#include <llvm/Passes/PassPlugin.h>
#include <llvm/Transforms/Scalar/EarlyCSE.h>
#include <llvm/Transforms/Scalar/JumpThreading.h>

using namespace llvm;

namespace {

void registerInstrumentation(PassBuilder& builder) {
    // LLVM 14 runs the pipeline-start extension point at -O0 too.
    builder.registerPipelineStartEPCallback([](ModulePassManager& passes, OptimizationLevel level) {
        passes.addPass(PrepareInstrumentationPass(level != OptimizationLevel::O0));
    });
    // The last extension point sees the accesses that survive optimisation;
    // LLVM 14 also runs it at the end of the -O0 pipeline.
    builder.registerOptimizerLastEPCallback([](ModulePassManager& passes, OptimizationLevel level) {
        passes.addPass(InstrumentAccessesPass());
        // No optimisation would otherwise see the checks: this shares the
        // flight slot's hash among the checks of one address, and gives the
        // access a copy on each side of its check, so that only the side
        // that made the before-call tests for the after-call.
        if (level != OptimizationLevel::O0) {
            FunctionPassManager cleanup;
            cleanup.addPass(EarlyCSEPass());
            cleanup.addPass(JumpThreadingPass());
            passes.addPass(createModuleToFunctionPassAdaptor(std::move(cleanup)));
        }
    });
}

}  // namespace

extern "C" LLVM_ATTRIBUTE_WEAK PassPluginLibraryInfo llvmGetPassPluginInfo() {
    return {LLVM_PLUGIN_API_VERSION, "veldspar-pass", "1", registerInstrumentation};
}
