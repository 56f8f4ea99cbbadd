// The functions of a module that run before libc is initialised.
#pragma once

#include <llvm/ADT/SmallPtrSet.h>

namespace llvm {
class Function;
class Module;
}  // namespace llvm

using FunctionSet = llvm::SmallPtrSet<const llvm::Function*, 4>;

// IFUNC resolvers, which the dynamic loader calls while relocating, the
// entries of .preinit_array, and the functions only they call: instrumented,
// they would enter the runtime before libc can serve it.
FunctionSet functionsRunBeforeLibc(const llvm::Module& module);
