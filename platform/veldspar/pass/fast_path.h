// The checks inlined around an access that spare most accesses a call into
// the runtime (the protocol of runtime/site.h).
#ifndef VELDSPAR_PASS_FAST_PATH_H
#define VELDSPAR_PASS_FAST_PATH_H

#include <llvm/IR/IRBuilder.h>

struct RuntimeInterface {
    llvm::FunctionCallee before;  // (site, addr, base)
    llvm::FunctionCallee after;   // (site, addr)
    llvm::FunctionCallee release; // ()
    llvm::Constant* countdown;    // i64*, thread-local
    llvm::Constant* flightSite;   // i8**, thread-local
    llvm::Constant* openFlights;  // i64*, thread-local
    llvm::Constant* siteBit;      // i64*, thread-local
    llvm::Constant* flights;      // [1 << VELDSPAR_FLIGHT_SLOT_BITS x i32]*
};

RuntimeInterface declareRuntime(llvm::Module& module);

// A function's copy of the thread's countdown. Counting down in the thread's
// state itself would chain every access to the previous one's store; the copy
// lives in a register instead, and is written back before each call and
// return and read again after each call.
llvm::AllocaInst* addLocalCountdown(llvm::Function& function, const RuntimeInterface& runtime);
void syncLocalCountdown(llvm::Function& function, llvm::AllocaInst* countdown,
                        const RuntimeInterface& runtime);

// Emits at `builder`'s position the check that lets the access at `address`
// pass (counting it down), and returns the position, in a cold block of its
// own, for the before-call the access makes instead.
llvm::Instruction* beforeCallPlace(llvm::IRBuilder<>& builder, const RuntimeInterface& runtime,
                                   llvm::AllocaInst* countdown, llvm::Value* record,
                                   llvm::Value* address, bool write);

// Emits at `builder`'s position the check for a delivered access in flight,
// and returns the position, in a cold block of its own, for the after-call.
llvm::Instruction* afterCallPlace(llvm::IRBuilder<>& builder, const RuntimeInterface& runtime);

// Emits at `builder`'s position the check for open flights at a release
// point, and returns the position, in a cold block of its own, for the call
// that closes them.
llvm::Instruction* releaseCallPlace(llvm::IRBuilder<>& builder, const RuntimeInterface& runtime);

// The musttail call right before `exit`, a return, if there is one: nothing
// may come between the two.
llvm::CallInst* musttailCallBefore(llvm::Instruction& exit);

#endif
