// The checks inlined around an access that spare most accesses a call into
// the runtime (the protocol of runtime/site.h).
#pragma once

#include <llvm/IR/IRBuilder.h>

struct RuntimeInterface {
    llvm::FunctionCallee before;       // (site, addr, base)
    llvm::FunctionCallee beforeRange;  // (site, addr, base, length)
    llvm::FunctionCallee after;        // (site, addr)
    llvm::FunctionCallee release;      // ()
    llvm::Constant* countdown;         // i64*, thread-local
    llvm::Constant* flightSite;        // i8**, thread-local
    llvm::Constant* openFlights;       // i64*, thread-local
    llvm::Constant* siteBit;           // i64*, thread-local
    llvm::Constant* flights;           // [1 << VELDSPAR_FLIGHT_SLOT_BITS x i32]*
    llvm::Constant* running;           // i64*
};

RuntimeInterface declareRuntime(llvm::Module& module);

// A function's copies of the thread's countdown and site bit. Counting down
// in the thread's state itself would chain every access to the previous
// one's store, and the site bit would be loaded again at every access, as
// any store might change it; the copies live in registers instead. The
// countdown is written back before each call and return, and both are read
// again after each call, where the runtime may have changed them.
struct LocalThreadState {
    llvm::AllocaInst* countdown;
    llvm::AllocaInst* siteBit;
};

LocalThreadState addLocalThreadState(llvm::Function& function, const RuntimeInterface& runtime);
void syncLocalThreadState(llvm::Function& function, const LocalThreadState& local,
                          const RuntimeInterface& runtime);

struct BeforeCheck {
    llvm::Instruction* callPlace;  // in a cold block of its own
    llvm::Value* calls;            // i1: whether the access makes the before-call
};

// The bytes an access touches, as far as the check needs them: `size`
// bytes (0 when not known, taken as 1) at an address aligned to `alignment`.
struct AccessBytes {
    uint32_t size;
    uint64_t alignment;
};

// Whether one flight slot tells for the access wherever it is: it lies in
// at most two 8-byte granules (runtime/overlap.h).
bool fitsOneGranule(AccessBytes bytes);

// The flight slots that tell for every 8-byte granule the access may touch
// (runtime/site.h): one for an access that fits one slot.
std::vector<llvm::Value*> granuleSlotPlaces(llvm::IRBuilder<>& builder, const RuntimeInterface& runtime,
                                            llvm::Value* address, AccessBytes bytes);

// i1: whether the slots count flights an access of this kind would meet.
llvm::Value* slotsMayConflict(llvm::IRBuilder<>& builder, const std::vector<llvm::Value*>& slotPlaces,
                              bool write);

// Which of the check's tests an access needs.
enum class CheckTests {
    all,
    // Only the flight slot's: where the countdown is charged and the site's
    // first access in the thread ruled out ahead of the access
    // (loop_versions.h).
    slot,
    // The site's bit and the flight slot, for an atomic access, which never
    // counts down (runtime/site.h).
    firstOrSlot,
};

// Emits at `builder`'s position the check that lets the access at `address`
// pass (counting it down), and returns the position for the before-call the
// access makes instead.
BeforeCheck beforeCheck(llvm::IRBuilder<>& builder, const RuntimeInterface& runtime,
                        const LocalThreadState& local, llvm::Value* record, llvm::Value* address, bool write,
                        AccessBytes bytes, CheckTests tests = CheckTests::all);

// Emits at `builder`'s position the check for a delivered access in flight,
// and returns the position, in a cold block of its own, for the after-call.
// `beforeCalled` (i1), when known, says whether the access made the
// before-call: without one, no flight of the access can be open.
llvm::Instruction* afterCallPlace(llvm::IRBuilder<>& builder, const RuntimeInterface& runtime,
                                  llvm::Value* beforeCalled);

// Emits at `builder`'s position the check for open flights at a release
// point, and returns the position, in a cold block of its own, for the call
// that closes them.
llvm::Instruction* releaseCallPlace(llvm::IRBuilder<>& builder, const RuntimeInterface& runtime);

// The musttail call right before `exit`, a return, if there is one: nothing
// may come between the two.
llvm::CallInst* musttailCallBefore(llvm::Instruction& exit);
