#include "callback_gate.h"

#include <sched.h>

#include <atomic>

namespace {

enum GateState { kOpen, kForking, kClosed };

std::atomic<int> g_gate{kOpen};

void waitForOtherCallbacks(const ThreadState_s& self) {
    while (otherThreadInGate(self)) sched_yield();
}

}  // namespace

bool enterCallbackGate(ThreadState_s& thread) {
    for (;;) {
        __atomic_store_n(&thread.inGate, true, __ATOMIC_SEQ_CST);
        int state = g_gate.load(std::memory_order_seq_cst);
        if (state == kOpen) return true;
        __atomic_store_n(&thread.inGate, false, __ATOMIC_SEQ_CST);
        if (state == kClosed) return false;
        while (g_gate.load(std::memory_order_acquire) == kForking) sched_yield();
    }
}

void leaveCallbackGate(ThreadState_s& thread) { __atomic_store_n(&thread.inGate, false, __ATOMIC_SEQ_CST); }

void closeCallbackGateForFork(ThreadState_s& self) {
    g_gate.store(kForking, std::memory_order_seq_cst);
    waitForOtherCallbacks(self);
}

void reopenCallbackGate() { g_gate.store(kOpen, std::memory_order_seq_cst); }

void closeCallbackGateForGood(ThreadState_s& self) {
    g_gate.store(kClosed, std::memory_order_seq_cst);
    waitForOtherCallbacks(self);
}
