#include "prepare_instrumentation.h"

#include "access_choice.h"
#include "access_lines.h"
#include "early_functions.h"
#include "site_description.h"

#include <llvm/IR/Module.h>

using namespace llvm;

PreservedAnalyses PrepareInstrumentationPass::run(Module& module, ModuleAnalysisManager&) {
    FunctionSet early = functionsRunBeforeLibc(module);
    for (Function& function : module) {
        if (!isInstrumentedFunction(function) || early.count(&function)) continue;
        // What LLVM's own race-detector instrumentation relies on: no pass
        // speculates a load or store in a function so marked, so every access
        // left to instrument is one the source makes.
        function.addFnAttr(Attribute::SanitizeThread);
        markSlotVariables(function);
        if (recordsLines) recordAccessLines(function);
    }
    return PreservedAnalyses::none();
}
