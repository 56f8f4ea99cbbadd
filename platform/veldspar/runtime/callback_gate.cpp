/*
 * Keeps one gate state for the process and admits callbacks by it. An entering thread that finds a
 * fork under way withdraws its mark and retries, and one that finds the gate closed gives up.
 * Closers set the state before they wait for the marks of other threads.
 */
#include "callback_gate.h"

#include <linux/membarrier.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

#include "invariants.h"
#include "threads.h"

namespace {

enum GateState { kOpen, kForking, kClosed };

std::atomic<int> g_gate{kOpen};
bool g_membarrier = false;

void waitForOtherCallbacks(const ThreadState_s& self) {
    while (otherThreadInGate(self)) sched_yield();
}

}  // namespace

void setUpCallbackGate() {
    // The kernel refuses the expedited barrier to a process that has not registered for it.
    g_membarrier = syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
}

void seeGateMarks() {
    if (g_membarrier) syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0);
}

bool enterCallbackGate(ThreadState_s& thread) {
    for (;;) {
        int state;
        if (g_membarrier) {
            __atomic_store_n(&thread.inGate, true, __ATOMIC_RELAXED);
            // Restrains the compiler only; the processor's ordering comes from the barrier in
            // seeGateMarks.
            __atomic_signal_fence(__ATOMIC_SEQ_CST);
            state = g_gate.load(std::memory_order_relaxed);
        } else {
            __atomic_store_n(&thread.inGate, true, __ATOMIC_SEQ_CST);
            state = g_gate.load(std::memory_order_seq_cst);
        }
        if (state == kOpen) return true;
        // A mark left set during the wait would deadlock with the closer, which waits for it to
        // clear.
        __atomic_store_n(&thread.inGate, false, __ATOMIC_SEQ_CST);
        if (state == kClosed) return false;
        while (g_gate.load(std::memory_order_acquire) == kForking) sched_yield();
    }
}

void leaveCallbackGate(ThreadState_s& thread) {
    VELDSPAR_INVARIANT(thread.inGate, "a thread leaves the gate only after it entered");
    __atomic_store_n(&thread.inGate, false, __ATOMIC_RELEASE);
}

void closeCallbackGateForFork(ThreadState_s& self) {
    g_gate.store(kForking, std::memory_order_seq_cst);
    waitForOtherCallbacks(self);
}

void reopenCallbackGate() { g_gate.store(kOpen, std::memory_order_seq_cst); }

// Does not wait, since marks copied from threads absent in the child would never clear.
void closeCallbackGateInChild() { g_gate.store(kClosed, std::memory_order_seq_cst); }

void closeCallbackGateForGood(ThreadState_s& self) {
    g_gate.store(kClosed, std::memory_order_seq_cst);
    waitForOtherCallbacks(self);
}
