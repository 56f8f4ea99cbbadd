// Entry point through which clang's -fpass-plugin loads the instrumentation.
#include "instrument_accesses.h"
#include "prepare_instrumentation.h"

#include <llvm/Passes/PassBuilder.h>
#include <llvm/Passes/PassPlugin.h>

using namespace llvm;

namespace {

void registerInstrumentation(PassBuilder& builder)
{
    // LLVM 14 runs the pipeline-start extension point at -O0 too.
    builder.registerPipelineStartEPCallback([](ModulePassManager& passes, OptimizationLevel level) {
        passes.addPass(PrepareInstrumentationPass(level != OptimizationLevel::O0));
    });
    // The last extension point sees the accesses that survive optimisation;
    // LLVM 14 also runs it at the end of the -O0 pipeline.
    builder.registerOptimizerLastEPCallback(
        [](ModulePassManager& passes, OptimizationLevel) { passes.addPass(InstrumentAccessesPass()); });
}

}  // namespace

extern "C" LLVM_ATTRIBUTE_WEAK PassPluginLibraryInfo llvmGetPassPluginInfo()
{
    return {LLVM_PLUGIN_API_VERSION, "veldspar-pass", "1", registerInstrumentation};
}
