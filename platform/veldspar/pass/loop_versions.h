// Three versions of a hot loop without calls: the checked loop, a fast one
// whose accesses test only their flight slot, and a plain one that checks
// nothing.
//
// At the loop's entry the plain version runs, to the loop's end, while the
// runtime counts one running thread (__veldspar_running, site.h): no other
// thread can meet anything meanwhile, and with no call in the loop the count
// cannot rise before it ends (runtime/running_threads.cpp). Otherwise each
// iteration starts at a dispatch that runs the fast version while the
// thread has seen every site of the loop (so none has a first access left)
// and the countdown outlasts the whole iteration, charging the iteration's
// accesses to the countdown at once; else the checked version, which counts
// down access by access and so finds the candidate the countdown points at.
// After a checked iteration the dispatch looks at the sites again.
#pragma once

#include "access_choice.h"
#include "fast_path.h"

#include <llvm/ADT/SmallPtrSet.h>

#include <vector>

namespace llvm {
class Constant;
class Loop;
}  // namespace llvm

// Whether the loop calls anything but intrinsics: such a loop gets no
// versions.
bool holdsCalls(const llvm::Loop& loop);

// A copy of a chosen access in a fast version, and the index of the access
// it copies.
struct FastAccess {
    ChosenAccess access;
    size_t original;
};

// Versions the innermost loops of `function` that hold no call and no
// release point: all three versions where their checks are all inlined and
// none is of a range, else only the plain one beside the loop as it is.
// `records` are the accesses' site records, in the order of `accesses`. Returns the accesses of the fast
// versions; the plain versions' accesses get no checks. The accesses' values
// that versioning replaces are replaced in `accesses` too.
std::vector<FastAccess> versionLoops(llvm::Function& function, std::vector<ChosenAccess>& accesses,
                                     const std::vector<llvm::Constant*>& records,
                                     const llvm::SmallPtrSet<const llvm::Instruction*, 16>& inlined,
                                     const std::vector<llvm::Instruction*>& releasePoints,
                                     const RuntimeInterface& runtime, const LocalThreadState& local);
