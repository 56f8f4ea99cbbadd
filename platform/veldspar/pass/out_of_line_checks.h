// The checks of runtime/site.h as small functions of the module, for
// functions with so many checks that inlining them all would make code
// generation take far longer than compiling the function itself: each
// diamond of an inline check, with its call that clobbers registers, adds to
// the work of the register allocator and the machine passes for every value
// live across it.
#pragma once

#include "fast_path.h"

#include <llvm/IR/Module.h>

// Each tail-calls the runtime when the check fails, so the runtime sees the
// instrumented function's call as its own caller's: the return address is
// still the access's position.
struct OutOfLineChecks {
    llvm::FunctionCallee read;   // (site, addr, base): the check before a read
    llvm::FunctionCallee write;  // (site, addr, base): the check before a write
    llvm::FunctionCallee
        atomicRead;  // (site, addr, base): the site bit and the slot (CheckTests::firstOrSlot)
    llvm::FunctionCallee atomicWrite;  // (site, addr, base)
    llvm::FunctionCallee after;        // (site, addr)
    llvm::FunctionCallee release;      // ()
};

OutOfLineChecks defineOutOfLineChecks(llvm::Module& module, const RuntimeInterface& runtime);

// Splits `function`'s blocks so that none holds more than a few calls to the
// checks: the register allocators' work for a block grows with the square of
// the calls a value lives across in it.
void splitAtChecks(llvm::Function& function, const OutOfLineChecks& checks);
