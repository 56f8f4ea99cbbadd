/*
 * Finds the library functions of a module that can reach an allocator call, and wraps the
 * program's calls to them in stores to a thread-local slot. libraryFunctionsAllocating has to run
 * first, as markProgramCalls picks its calls by looking up their targets in that set. The slot
 * gets its earlier value back when a call returns or unwinds into a landing pad, so a program
 * function called from within another marked call does not lose the outer record.
 */
#include "program_calls.h"

#include "heap_sites.h"
#include "library_headers.h"
#include "site_records.h"
#include "source_path.h"

#include <llvm/IR/DebugInfoMetadata.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>
#include <llvm/Transforms/Utils/BasicBlockUtils.h>

#include <vector>

using namespace llvm;

namespace {

// Goes by the file in the function's debug info, so a function without any counts as the program's
// own, as does a bare declaration.
bool inLibrary(const Function& function, LibraryHeaders& headers) {
    const DISubprogram* subprogram = function.getSubprogram();
    return subprogram && !function.isDeclaration() &&
           headers.contains(
               joinedSourcePath(subprogram->getFilename().str(), subprogram->getDirectory().str()));
}

const Function* directCallee(const Instruction& instruction) {
    auto* call = dyn_cast<CallBase>(&instruction);
    return call ? call->getCalledFunction() : nullptr;
}

Constant* programCallSlot(Module& module) {
    Type* pointer = Type::getInt8PtrTy(module.getContext());
    return module.getOrInsertGlobal("__veldspar_program_call", pointer, [&] {
        // The null initialiser makes this a declaration, so the definition has to come from
        // outside the module.
        return new GlobalVariable(module, pointer, false, GlobalValue::ExternalLinkage, nullptr,
                                  "__veldspar_program_call", nullptr, GlobalValue::InitialExecTLSModel);
    });
}

}  // namespace

AllocatingFunctions libraryFunctionsAllocating(const Module& module, LibraryHeaders& headers) {
    std::vector<const Function*> library;
    for (const Function& function : module)
        if (inLibrary(function, headers)) library.push_back(&function);
    AllocatingFunctions allocating;
    // Sweeps until one adds nothing, since a caller may precede its callee in the module: with f
    // calling g and g calling the allocator, the first sweep adds g, the second f, and the third
    // ends the loop.
    for (bool grew = true; grew;) {
        grew = false;
        for (const Function* function : library) {
            if (allocating.count(function)) continue;
            for (const Instruction& instruction : instructions(*function)) {
                const Function* callee = directCallee(instruction);
                auto* call = dyn_cast<CallBase>(&instruction);
                if ((call && callsAllocator(*call)) || (callee && allocating.count(callee))) {
                    grew = allocating.insert(function).second || grew;
                    break;
                }
            }
        }
    }
    return allocating;
}

void markProgramCalls(Function& function, const AllocatingFunctions& allocating, SiteRecords& strings,
                      LibraryHeaders& headers) {
    if (allocating.empty() || inLibrary(function, headers)) return;
    // Collected first, because the stores and split edges below change the blocks being walked. A
    // musttail call is left out: its return must follow directly, with no room for the store that
    // restores the slot.
    std::vector<CallBase*> calls;
    for (Instruction& instruction : instructions(function))
        if (const Function* callee = directCallee(instruction))
            if (allocating.count(callee) && !cast<CallBase>(instruction).isMustTailCall())
                calls.push_back(cast<CallBase>(&instruction));
    if (calls.empty()) return;
    Module& module = *function.getParent();
    Type* pointer = Type::getInt8PtrTy(module.getContext());
    Constant* slot = programCallSlot(module);
    // The caller's own, put back after each call and in each landing pad.
    IRBuilder<> entry(&*function.getEntryBlock().getFirstInsertionPt());
    Value* outer = entry.CreateLoad(pointer, slot);
    for (CallBase* call : calls) {
        IRBuilder<> before(call);
        before.CreateStore(programCallRecord(*call, strings, headers), slot);
        std::vector<Instruction*> after;
        if (auto* invoke = dyn_cast<InvokeInst>(call)) {
            BasicBlock* normal = invoke->getNormalDest();
            // With other predecessors the block would also run the store on paths that never made
            // this call.
            if (!normal->getSinglePredecessor()) normal = SplitEdge(invoke->getParent(), normal);
            after.push_back(&*normal->getFirstInsertionPt());
            after.push_back(&*invoke->getUnwindDest()->getFirstInsertionPt());
        } else {
            after.push_back(call->getNextNode());
        }
        for (Instruction* place : after) IRBuilder<>(place).CreateStore(outer, slot);
    }
}
