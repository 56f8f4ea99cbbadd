#include "loop_versions.h"

#include "site.h"

#include <llvm/ADT/MapVector.h>
#include <llvm/ADT/SetVector.h>
#include <llvm/Analysis/LoopInfo.h>
#include <llvm/Analysis/ValueTracking.h>
#include <llvm/IR/Dominators.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/MDBuilder.h>
#include <llvm/Transforms/Utils/Cloning.h>
#include <llvm/Transforms/Utils/LoopSimplify.h>
#include <llvm/Transforms/Utils/LoopUtils.h>
#include <llvm/Transforms/Utils/ValueMapper.h>

#include <cstddef>

using namespace llvm;

namespace {

// An indirect call has no called function and so counts as calling out, as inline assembly does.
// Invokes are covered too, being CallBase; calls to intrinsics are let through.
bool callsOut(const Instruction& instruction) {
    auto* call = dyn_cast<CallBase>(&instruction);
    if (call == nullptr) return false;
    const Function* callee = call->getCalledFunction();
    return call->isInlineAsm() || callee == nullptr || !callee->isIntrinsic();
}

// A loop in simplified form, as found before any is versioned.
struct Candidate {
    Loop* loop;
    std::vector<size_t> accesses;      // indices into the function's chosen accesses
    bool fast;                         // whether it gets a fast version, else only a plain one
    std::vector<bool> everyIteration;  // of each of them: whether each iteration makes it
    BasicBlock* preheader;
    BasicBlock* header;
    BasicBlock* latch;
    SmallVector<BasicBlock*, 16> blocks;
    SmallVector<BasicBlock*, 4> exits;
};

}  // namespace

bool holdsCalls(const Loop& loop) {
    for (const BasicBlock* block : loop.blocks())
        for (const Instruction& instruction : *block)
            if (callsOut(instruction)) return true;
    return false;
}

namespace {

bool canVersion(const Loop& loop, const SmallPtrSet<const Instruction*, 16>& releases) {
    if (!loop.getSubLoops().empty() || !loop.isLoopSimplifyForm()) return false;
    BasicBlock* latch = loop.getLoopLatch();
    if (count(successors(latch), loop.getHeader()) != 1) return false;
    SmallVector<BasicBlock*, 4> exits;
    loop.getUniqueExitBlocks(exits);
    if (any_of(exits, [](const BasicBlock* exit) { return exit->isEHPad(); })) return false;
    if (holdsCalls(loop)) return false;
    for (const BasicBlock* block : loop.blocks())
        for (const Instruction& instruction : *block)
            if (releases.count(&instruction)) return false;
    return true;
}

std::vector<Candidate> chooseLoops(Function& function, const std::vector<ChosenAccess>& accesses,
                                   const SmallPtrSet<const Instruction*, 16>& inlined,
                                   const std::vector<Instruction*>& releasePoints) {
    DominatorTree tree(function);
    LoopInfo loops(tree);
    SmallPtrSet<const Instruction*, 16> releases(releasePoints.begin(), releasePoints.end());
    // The last passes of the pipeline may have folded a preheader away.
    SmallPtrSet<Loop*, 8> simplified;
    for (const ChosenAccess& access : accesses)
        if (Loop* loop = loops.getLoopFor(access.instruction->getParent()))
            if (loop->getSubLoops().empty() && simplified.insert(loop).second)
                simplifyLoop(loop, &tree, &loops, nullptr, nullptr, nullptr, false);
    DenseMap<Loop*, Candidate> byLoop;
    DenseSet<Loop*> refused;
    for (size_t index = 0; index < accesses.size(); ++index) {
        Loop* loop = loops.getLoopFor(accesses[index].instruction->getParent());
        if (loop == nullptr || refused.count(loop)) continue;
        if (!byLoop.count(loop) && !canVersion(*loop, releases)) {
            refused.insert(loop);
            continue;
        }
        Candidate& candidate = byLoop[loop];
        if (candidate.accesses.empty()) candidate.fast = true;
        candidate.loop = loop;
        candidate.accesses.push_back(index);
        // A range checked access calls the runtime each time, and an out of
        // line check has no slot test to hoist: the loop keeps its plain
        // version only.
        if (!inlined.count(accesses[index].instruction) || checkedLength(accesses[index]))
            candidate.fast = false;
    }
    std::vector<Candidate> chosen;
    for (auto& entry : byLoop) chosen.push_back(entry.second);
    // Exits stay the only place a value of the loop is used outside it, so
    // the copies need only add their edges to the exits' phis.
    for (Candidate& candidate : chosen) {
        Loop& loop = *candidate.loop;
        formLCSSA(loop, tree, &loops, nullptr);
        candidate.preheader = loop.getLoopPreheader();
        candidate.header = loop.getHeader();
        candidate.latch = loop.getLoopLatch();
        candidate.blocks.assign(loop.block_begin(), loop.block_end());
        for (size_t index : candidate.accesses)
            candidate.everyIteration.push_back(
                tree.dominates(accesses[index].instruction->getParent(), candidate.latch));
        loop.getUniqueExitBlocks(candidate.exits);
        candidate.loop = nullptr;
    }
    return chosen;
}

// A value defined outside the loop has no entry in the map and stands for itself, as every version
// shares it. Null passes through, for the optional values of an access.
Value* mapped(ValueToValueMapTy& map, Value* value) {
    if (value == nullptr) return nullptr;
    Value* copy = map.lookup(value);
    return copy ? copy : value;
}

// A copy of the loop's blocks, joined to the loop's exits.
void copyLoop(Function& function, const SmallVectorImpl<BasicBlock*>& blocks,
              const SmallVectorImpl<BasicBlock*>& exits, ValueToValueMapTy& map, StringRef suffix) {
    SmallPtrSet<BasicBlock*, 16> inLoop(blocks.begin(), blocks.end());
    SmallVector<BasicBlock*, 16> copies;
    for (BasicBlock* block : blocks) {
        BasicBlock* copy = CloneBasicBlock(block, map, suffix, &function);
        // CloneBasicBlock maps only the instructions. The block needs its own entry so that
        // branches and phis among the copies are turned to the copies.
        map[block] = copy;
        copies.push_back(copy);
    }
    // Waits until every block is cloned, because a branch or phi may refer to a later block. Names
    // without an entry stay, so the copied header's phis still name the original preheader.
    remapInstructionsInBlocks(copies, map);
    for (BasicBlock* exit : exits)
        for (PHINode& phi : exit->phis()) {
            // Gathered before any is added, so the scan sees the phi as it was. A phi with two
            // entries from the loop has four after the fast copy and six after the plain one: the
            // second call skips the first's entries, whose blocks are not in inLoop.
            SmallVector<std::pair<Value*, BasicBlock*>, 4> incoming;
            for (unsigned i = 0; i < phi.getNumIncomingValues(); ++i)
                if (inLoop.count(phi.getIncomingBlock(i)))
                    incoming.push_back({phi.getIncomingValue(i), phi.getIncomingBlock(i)});
            for (auto& [value, block] : incoming)
                phi.addIncoming(mapped(map, value), cast<BasicBlock>(map[block]));
        }
}

// Whether the thread has yet to be seen at one of the sites: their seen_by
// words together lack its bit.
Value* someSiteUnseen(IRBuilder<>& builder, const SetVector<Constant*>& sites,
                      const LocalThreadState& local) {
    Type* word = builder.getInt64Ty();
    Value* seenByAll = nullptr;
    for (Constant* site : sites) {
        Value* place = builder.CreatePointerCast(
            builder.CreateConstInBoundsGEP1_64(builder.getInt8Ty(),
                                               builder.CreatePointerCast(site, builder.getInt8PtrTy()),
                                               offsetof(veldspar_site, seen_by)),
            word->getPointerTo());
        LoadInst* seenBy = builder.CreateAlignedLoad(word, place, Align(8));
        // Atomic because threads share the word, each with its own bit; the test needs no ordering
        // with other memory.
        seenBy->setAtomic(AtomicOrdering::Monotonic);
        // One test serves all the sites, as a bit survives the AND only if every word has it. With
        // site bit 0100, words 0110 and 0011 leave 0010, which lacks the bit: unseen. Words 0110
        // and 0101 leave 0100: seen at both. There must be at least one site, or no value is
        // built.
        seenByAll = seenByAll ? builder.CreateAnd(seenByAll, seenBy) : seenBy;
    }
    return builder.CreateIsNull(builder.CreateAnd(seenByAll, builder.CreateLoad(word, local.siteBit)));
}

// `value` as computed at the top of `header`, each instruction of the
// iteration it needs copied there; null when it needs a load, a call or a
// value of a block further in.
Value* atTop(Value* value, BasicBlock* header, IRBuilder<>& top, const SmallPtrSetImpl<BasicBlock*>& inLoop,
             bool& mayBePoison, unsigned depth = 0) {
    auto* instruction = dyn_cast<Instruction>(value);
    // Constants, arguments and values from before the loop are already available at the top.
    if (instruction == nullptr || !inLoop.count(instruction->getParent())) return value;
    // A header phi has its value at the top of the iteration; a phi further in depends on the path
    // taken to it.
    if (isa<PHINode>(instruction)) return instruction->getParent() == header ? instruction : nullptr;
    // It runs where the access may not: no division that may trap.
    bool pure = isa<GetElementPtrInst>(instruction) || isa<CastInst>(instruction) ||
                isa<BinaryOperator>(instruction) || isa<SelectInst>(instruction) || isa<CmpInst>(instruction);
    if (!pure || !isSafeToSpeculativelyExecute(instruction) || depth > 16) return nullptr;
    Instruction* copy = instruction->clone();
    // Operands are placed before the copy itself is inserted, so definitions precede their uses.
    // If one fails, this copy is still in no block and has to be deleted by hand.
    for (Use& operand : copy->operands()) {
        Value* hoisted = atTop(operand.get(), header, top, inLoop, mayBePoison, depth + 1);
        if (hoisted == nullptr) {
            copy->deleteValue();
            return nullptr;
        }
        operand.set(hoisted);
    }
    // Nor may it be poison there, which leaves shifts by a variable amount.
    copy->dropPoisonGeneratingFlags();
    // A shift by the width or more is poison even without flags, for example a 32-bit value
    // shifted by 40. The caller then freezes the address.
    if (copy->isShift() && !isa<Constant>(copy->getOperand(1))) mayBePoison = true;
    return top.Insert(copy);
}

// An access's values outlive what the versioning replaces.
void replaceInAccess(ChosenAccess& access, Value* from, Value* to) {
    for (Value** value : {&access.address, &access.skippedWhenAt, &access.skippedWhenEmpty, &access.mask})
        if (*value == from) *value = to;
}

// Moves the edges only; the phis of both targets are left for the caller to mend.
void redirect(BasicBlock* from, BasicBlock* oldTarget, BasicBlock* newTarget) {
    Instruction* terminator = from->getTerminator();
    for (unsigned i = 0; i < terminator->getNumSuccessors(); ++i)
        if (terminator->getSuccessor(i) == oldTarget) terminator->setSuccessor(i, newTarget);
}

// At the loop's entry, the plain version while one thread runs, else the
// loop as it is.
void addPlainVersion(Function& function, const Candidate& candidate, const RuntimeInterface& runtime,
                     BasicBlock* otherwise = nullptr) {
    ValueToValueMapTy plainMap;
    copyLoop(function, candidate.blocks, candidate.exits, plainMap, ".veldspar.plain");
    auto* plainHeader = cast<BasicBlock>(plainMap[candidate.header]);
    Instruction* terminator = candidate.preheader->getTerminator();
    IRBuilder<> atPreheader(terminator);
    Type* word = atPreheader.getInt64Ty();
    LoadInst* running = atPreheader.CreateAlignedLoad(word, runtime.running, Align(8));
    running->setAtomic(AtomicOrdering::Monotonic);
    Value* alone = atPreheader.CreateICmpEQ(atPreheader.CreateAnd(running, VELDSPAR_RUNNING_MASK),
                                            atPreheader.getInt64(1));
    atPreheader.CreateCondBr(alone, plainHeader, otherwise ? otherwise : candidate.header);
    terminator->eraseFromParent();
}

// Returns the fast version's accesses whose slot the top of the iteration
// could not test, which keep a check in place.
std::vector<FastAccess> versionLoop(Function& function, const Candidate& candidate,
                                    std::vector<ChosenAccess>& accesses, const SetVector<Constant*>& sites,
                                    const RuntimeInterface& runtime, const LocalThreadState& local) {
    ValueToValueMapTy fastMap;
    LLVMContext& context = function.getContext();
    BasicBlock* preheader = candidate.preheader;
    BasicBlock* header = candidate.header;
    BasicBlock* latch = candidate.latch;
    const SmallVectorImpl<BasicBlock*>& blocks = candidate.blocks;
    const SmallVectorImpl<BasicBlock*>& exits = candidate.exits;
    copyLoop(function, blocks, exits, fastMap, ".veldspar.fast");
    auto* fastHeader = cast<BasicBlock>(fastMap[header]);
    auto* fastLatch = cast<BasicBlock>(fastMap[latch]);

    Type* word = Type::getInt64Ty(context);
    uint64_t charge = candidate.accesses.size();
    MDNode* likely = MDBuilder(context).createBranchWeights(1u << 20, 1);
    MDNode* rarely = MDBuilder(context).createBranchWeights(1, 1u << 20);
    auto* entry = BasicBlock::Create(context, "veldspar.versions", &function, header);
    auto* dispatch = BasicBlock::Create(context, "veldspar.dispatch", &function, header);
    auto* afterChecked = BasicBlock::Create(context, "veldspar.checked_latch", &function, header);
    auto* afterFast = BasicBlock::Create(context, "veldspar.fast_latch", &function, fastHeader);

    addPlainVersion(function, candidate, runtime, entry);

    IRBuilder<> atEntry(entry);
    Value* unseenAtEntry = someSiteUnseen(atEntry, sites, local);
    atEntry.CreateBr(dispatch);

    redirect(latch, header, afterChecked);
    IRBuilder<> atChecked(afterChecked);
    Value* unseenAfterChecked = someSiteUnseen(atChecked, sites, local);
    atChecked.CreateBr(dispatch);

    redirect(fastLatch, fastHeader, afterFast);
    IRBuilder<> atFast(afterFast);
    Value* lasts =
        atFast.CreateICmpUGT(atFast.CreateLoad(word, local.countdown), atFast.getInt64(charge + 1));
    atFast.CreateCondBr(lasts, fastHeader, dispatch, likely);

    // A slot hit at the top of a fast iteration runs that iteration checked,
    // from the fast version's state.
    auto* checkedEntry = BasicBlock::Create(context, "veldspar.checked", &function, header);
    auto* hit = BasicBlock::Create(context, "veldspar.fast_hit", &function, header);
    BranchInst::Create(checkedEntry, hit);
    IRBuilder<> atDispatch(dispatch);
    IRBuilder<> atCheckedEntry(checkedEntry);
    SmallVector<PHINode*, 8> headerPhis;
    for (PHINode& phi : header->phis()) headerPhis.push_back(&phi);
    for (PHINode* phi : headerPhis) {
        auto* fastPhi = cast<PHINode>(fastMap[phi]);
        fastPhi->replaceIncomingBlockWith(fastLatch, afterFast);
        PHINode* state = atDispatch.CreatePHI(phi->getType(), 3, phi->getName());
        state->addIncoming(phi->getIncomingValueForBlock(preheader), entry);
        state->addIncoming(phi->getIncomingValueForBlock(latch), afterChecked);
        state->addIncoming(fastPhi->getIncomingValueForBlock(afterFast), afterFast);
        fastPhi->setIncomingBlock(fastPhi->getBasicBlockIndex(preheader), dispatch);
        fastPhi->setIncomingValue(fastPhi->getBasicBlockIndex(dispatch), state);
        PHINode* checkedState = atCheckedEntry.CreatePHI(phi->getType(), 2, phi->getName());
        checkedState->addIncoming(state, dispatch);
        checkedState->addIncoming(fastPhi, hit);
        // fastMap follows the replacement, so the fast copies of the accesses
        // are found from their new values.
        phi->replaceAllUsesWith(checkedState);
        for (ChosenAccess& access : accesses) replaceInAccess(access, phi, checkedState);
        phi->eraseFromParent();
    }
    atCheckedEntry.CreateBr(header);
    PHINode* mustCheck = atDispatch.CreatePHI(atDispatch.getInt1Ty(), 3, "veldspar.unseen");
    mustCheck->addIncoming(unseenAtEntry, entry);
    mustCheck->addIncoming(unseenAfterChecked, afterChecked);
    mustCheck->addIncoming(atDispatch.getFalse(), afterFast);
    Value* runsOut = atDispatch.CreateICmpULE(atDispatch.CreateLoad(word, local.countdown),
                                              atDispatch.getInt64(charge + 1));
    atDispatch.CreateCondBr(atDispatch.CreateOr(mustCheck, runsOut), checkedEntry, fastHeader, rarely);

    // The iteration's slots, tested before any of its accesses, so that the
    // fast version makes no call and its values stay in registers.
    SmallPtrSet<BasicBlock*, 16> inFast;
    for (BasicBlock* block : blocks) inFast.insert(cast<BasicBlock>(fastMap[block]));
    std::vector<FastAccess> inPlace;
    // One test per address, the stricter one where a write is among them (a
    // read and a write of one place often reach it through casts of their own).
    struct Test {
        bool write;
        bool freeze;
        AccessBytes bytes;  // the widest and least aligned at the address
    };
    MapVector<Value*, Test> tested;
    DenseMap<Value*, Value*> hoisted;
    Instruction* body = &*fastHeader->getFirstInsertionPt();
    BasicBlock* current = fastHeader;
    for (size_t position = 0; position < candidate.accesses.size(); ++position) {
        size_t index = candidate.accesses[position];
        ChosenAccess copy = accesses[index];
        copy.instruction = cast<Instruction>(fastMap[copy.instruction]);
        copy.address = mapped(fastMap, copy.address);
        copy.skippedWhenAt = mapped(fastMap, copy.skippedWhenAt);
        copy.skippedWhenEmpty = mapped(fastMap, copy.skippedWhenEmpty);
        copy.mask = mapped(fastMap, copy.mask);
        Value* place = copy.mask ? nullptr : copy.address->stripPointerCasts();
        auto known = hoisted.find(place);
        IRBuilder<> top(body);
        bool mayBePoison = !candidate.everyIteration[position];
        Value* address = copy.mask                ? nullptr
                         : known != hoisted.end() ? known->second
                                                  : atTop(place, fastHeader, top, inFast, mayBePoison);
        if (address == nullptr) {
            inPlace.push_back({copy, index});
            continue;
        }
        hoisted[place] = address;
        Test& test = tested[address];
        test.write |= copy.isWrite;
        test.freeze |= mayBePoison;
        test.bytes.size = std::max(test.bytes.size, copy.size);
        if (test.bytes.alignment == 0 || copy.alignment < test.bytes.alignment)
            test.bytes.alignment = copy.alignment;
    }
    if (tested.empty()) {
        for (PHINode& phi : checkedEntry->phis()) phi.removeIncomingValue(hit, false);
        hit->eraseFromParent();
    }
    fastHeader->splitBasicBlock(body, fastHeader->getName() + ".body");
    for (auto& [address, test] : tested) {
        BasicBlock* rest = current->splitBasicBlock(current->getTerminator(), current->getName() + ".tested");
        current->getTerminator()->eraseFromParent();
        IRBuilder<> testing(current);
        Value* pointer = testing.CreatePointerCast(address, testing.getInt8PtrTy());
        // An address computed ahead of a branch that would not have reached it
        // may be poison; frozen, any value hashes to a slot in the table.
        if (test.freeze) pointer = testing.CreateFreeze(pointer);
        testing.CreateCondBr(
            slotsMayConflict(testing, granuleSlotPlaces(testing, runtime, pointer, test.bytes), test.write),
            hit, rest, rarely);
        current = rest;
    }
    IRBuilder<> charging(current, current->getFirstInsertionPt());
    charging.CreateStore(
        charging.CreateSub(charging.CreateLoad(word, local.countdown), charging.getInt64(charge)),
        local.countdown);
    return inPlace;
}

}  // namespace

std::vector<FastAccess> versionLoops(Function& function, std::vector<ChosenAccess>& accesses,
                                     const std::vector<Constant*>& records,
                                     const SmallPtrSet<const Instruction*, 16>& inlined,
                                     const std::vector<Instruction*>& releasePoints,
                                     const RuntimeInterface& runtime, const LocalThreadState& local) {
    std::vector<FastAccess> fast;
    for (const Candidate& candidate : chooseLoops(function, accesses, inlined, releasePoints)) {
        SetVector<Constant*> sites;
        for (size_t index : candidate.accesses) sites.insert(records[index]);
        if (!candidate.fast) {
            addPlainVersion(function, candidate, runtime);
            continue;
        }
        std::vector<FastAccess> inPlace = versionLoop(function, candidate, accesses, sites, runtime, local);
        fast.insert(fast.end(), inPlace.begin(), inPlace.end());
    }
    return fast;
}
