// Entry point through which clang's -fpass-plugin loads the instrumentation.
#include "instrument_accesses.h"

#include <llvm/Passes/PassBuilder.h>
#include <llvm/Passes/PassPlugin.h>

using namespace llvm;

namespace {

void registerInstrumentation(PassBuilder& builder)
{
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
