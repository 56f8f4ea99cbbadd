// Calls the linker may bind to a copy built without us.
#pragma once

#include "access_lines.h"
#include "early_functions.h"

namespace llvm {
class Function;
class Module;
}  // namespace llvm

// Points every direct call of the module's instrumented functions to an
// inline function, a template instance or an available_externally body at a
// copy of that function of our own, so that the call stays in instrumented
// code whichever copy the linker keeps. `leftAlone` are the module's
// functions that have a body but are not instrumented; `lines` learns the
// copies' lines. Whether it made any.
bool callOwnCopies(llvm::Module& module, const FunctionSet& leftAlone, AccessLines& lines);

// A copy made by callOwnCopies: only instrumented code calls it.
bool isOwnCopy(const llvm::Function& function);
