#include "inline_choice.h"

#include <llvm/ADT/MapVector.h>
#include <llvm/Analysis/LoopInfo.h>
#include <llvm/IR/Dominators.h>
#include <llvm/IR/Instruction.h>

#include <algorithm>

using namespace llvm;

namespace {

// Beyond this many in loops, the checks of further loops go out of line.
constexpr size_t kMaxInlineChecks = 32;

}  // namespace

// A loop's checks are inlined all together or not at all (loop_versions.h
// versions only loops whose checks are all inline): the innermost loops
// first, as the hottest, then the loops around them from the deepest out,
// each as long as its checks still fit in what is left.
SmallPtrSet<const Instruction*, 16> chooseInlineChecks(Function& function,
                                                       const std::vector<ChosenAccess>& accesses,
                                                       const std::vector<Instruction*>& releasePoints) {
    DominatorTree tree(function);
    LoopInfo loops(tree);
    MapVector<const Loop*, std::vector<const Instruction*>> byLoop;
    auto consider = [&](const Instruction* instruction) {
        if (const Loop* loop = loops.getLoopFor(instruction->getParent()))
            byLoop[loop].push_back(instruction);
    };
    for (const ChosenAccess& access : accesses) consider(access.instruction);
    for (const Instruction* point : releasePoints) consider(point);
    std::vector<const Loop*> order;
    for (auto& entry : byLoop) order.push_back(entry.first);
    auto rank = [](const Loop* loop) {
        return std::make_pair(!loop->getSubLoops().empty(), -static_cast<int>(loop->getLoopDepth()));
    };
    std::stable_sort(order.begin(), order.end(),
                     [&](const Loop* a, const Loop* b) { return rank(a) < rank(b); });
    SmallPtrSet<const Instruction*, 16> inlined;
    size_t left = kMaxInlineChecks;
    for (const Loop* loop : order) {
        const std::vector<const Instruction*>& checks = byLoop[loop];
        if (checks.size() > left) continue;
        inlined.insert(checks.begin(), checks.end());
        left -= checks.size();
    }
    return inlined;
}
