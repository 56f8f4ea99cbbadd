// Which checks of a function are inlined and which go out of line
// (out_of_line_checks.h).
#pragma once

#include "access_choice.h"

#include <llvm/ADT/SmallPtrSet.h>

#include <vector>

// The instructions whose checks are inlined: those inside loops, where an
// access or a release point runs many times for each call of the function,
// loop by loop as long as few are inlined in all. Inline checks are the faster ones to
// run but cost code generation several times what the function itself
// costs, and in a large function time that grows with the square of their
// number; code outside loops runs once per call, and takes the calls.
llvm::SmallPtrSet<const llvm::Instruction*, 16> chooseInlineChecks(
    llvm::Function& function, const std::vector<ChosenAccess>& accesses,
    const std::vector<llvm::Instruction*>& releasePoints);
