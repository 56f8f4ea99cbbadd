/*
 * Collects the accesses and release points that lie in loops, counting checks as it goes, and
 * returns either all of them or an empty set.
 */
#include "inline_choice.h"

#include <llvm/Analysis/LoopInfo.h>
#include <llvm/IR/Dominators.h>
#include <llvm/IR/Instruction.h>

using namespace llvm;

namespace {

// Beyond this many in loops, even those go out of line.
constexpr size_t kMaxInlineChecks = 32;

}  // namespace

SmallPtrSet<const Instruction*, 16> chooseInlineChecks(Function& function,
                                                       const std::vector<ChosenAccess>& accesses,
                                                       const std::vector<Instruction*>& releasePoints) {
    // Finds natural loops only, so code in an irreducible cycle counts as outside.
    DominatorTree tree(function);
    LoopInfo loops(tree);
    SmallPtrSet<const Instruction*, 16> inlined;
    size_t checks = 0;
    auto consider = [&](const Instruction* instruction) {
        if (loops.getLoopFor(instruction->getParent()) != nullptr) {
            inlined.insert(instruction);
            // Counted per check, not per instruction: an atomic that is both access and release
            // point adds two here but one set entry.
            ++checks;
        }
    };
    for (const ChosenAccess& access : accesses) consider(access.instruction);
    for (const Instruction* point : releasePoints) consider(point);
    // All or nothing: 32 checks stay inline, a 33rd empties the set.
    if (checks > kMaxInlineChecks) inlined.clear();
    return inlined;
}
