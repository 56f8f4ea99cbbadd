#include "inline_choice.h"

#include "loop_versions.h"

#include <llvm/ADT/MapVector.h>
#include <llvm/Analysis/LoopInfo.h>
#include <llvm/IR/Dominators.h>
#include <llvm/IR/Instruction.h>

#include <algorithm>

using namespace llvm;

namespace {

// Beyond this many in loops, only some loops keep their checks inline, this
// many in all: at -O2 the vectoriser's loops have a dozen checks, and
// versioning those of large functions too grew the corpus's code by 13%
// (6% with 8).
constexpr size_t kMaxInlineChecks = 32;
constexpr size_t kMaxInlineChecksPastBudget = 8;

}  // namespace

// Where all of a function's checks in loops do not fit, a smaller budget
// goes to its innermost loops without calls, the ones that get all three
// loop versions (which need all of a loop's checks inline, loop_versions.h),
// each while its checks still fit; the others' checks go out of line, and
// their loops without calls keep a plain version.
SmallPtrSet<const Instruction*, 16> chooseInlineChecks(Function& function,
                                                       const std::vector<ChosenAccess>& accesses,
                                                       const std::vector<Instruction*>& releasePoints) {
    DominatorTree tree(function);
    LoopInfo loops(tree);
    MapVector<const Loop*, std::vector<const Instruction*>> byLoop;
    size_t inLoops = 0;
    auto consider = [&](const Instruction* instruction) {
        if (const Loop* loop = loops.getLoopFor(instruction->getParent())) {
            byLoop[loop].push_back(instruction);
            ++inLoops;
        }
    };
    for (const ChosenAccess& access : accesses) consider(access.instruction);
    for (const Instruction* point : releasePoints) consider(point);
    SmallPtrSet<const Instruction*, 16> inlined;
    size_t left = kMaxInlineChecksPastBudget;
    for (auto& [loop, checks] : byLoop) {
        bool fits = inLoops <= kMaxInlineChecks ||
                    (loop->getSubLoops().empty() && !holdsCalls(*loop) && checks.size() <= left);
        if (!fits) continue;
        inlined.insert(checks.begin(), checks.end());
        left -= std::min(left, checks.size());
    }
    return inlined;
}
