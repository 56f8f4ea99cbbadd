// The guest's threads as the tool sees them: numbered 0 for the main thread,
// then 1, 2, ... in the order they first reach the backend (QEMU reuses the
// vCPU indexes of threads that ended). Each guest thread is one host thread,
// so its state is reached through a host thread-local pointer.
//
// The call stack is a shadow kept from the calls and returns the thread
// executes: a call's store of its return address pushes a frame, a return's
// load pops it. Frames are tagged with the stack slot that holds their
// return address, so a call or return at a higher slot first drops the
// frames below it that a longjmp, a throw or a switched context left.
#pragma once

#include <cstdint>
#include <vector>

struct GuestInstruction_s;
struct InFlight_s;

struct CallFrame_s {
    uint64_t returnAddress;
    uint64_t slot;
};

struct GuestThread_s {
    uint32_t tid;
    std::vector<CallFrame_s> calls;
    std::vector<uint64_t> seenSites;  // a bit per site: its first access has been chosen
    uint64_t random;
    uint64_t countdown;  // accesses to pass over before the next candidate
    double holdCreditNs;
    uint64_t creditAtNs;
    uint64_t cloneFlags;  // of the clone system call under way
    bool waiting;         // inside a system call that waits (waiting_calls.h)
    // The mapping of the thread's stack, found from its first call.
    uint64_t stackLow;
    uint64_t stackHigh;
    // While a before-call runs: the access (frame 0) and, for a meeting,
    // the access in flight it met.
    const GuestInstruction_s* delivering;
    const InFlight_s* met;
    bool deliveringWrite;
    bool describedMet;  // the tool has described the first stack of this delivery
};

GuestThread_s* newThread();
extern __thread GuestThread_s* t_thread __attribute__((tls_model("initial-exec")));

inline GuestThread_s& currentThread() {
    if (__builtin_expect(t_thread == nullptr, 0)) t_thread = newThread();
    return *t_thread;
}

// At vCPU exit, on the thread itself.
void endCurrentThread();

// Whether a thread other than the calling one may run: one being started, or
// one that has started and not ended, outside a waiting system call.
bool otherThreadMayRun();
void beginWaiting(GuestThread_s& thread);
void endWaiting(GuestThread_s& thread);
// In a fork child.
void keepOnlyCurrentThread();

// Threads whose clone has begun and that have not reached the plug-in yet;
// a clone that failed (glibc tries clone3, which QEMU 7.2 may refuse)
// starts none.
void noteThreadStarting();
void noteThreadNotStarted();
bool threadsStarting();

bool onOwnStack(const GuestThread_s& thread, uint64_t address);
void pushCall(GuestThread_s& thread, uint64_t returnAddress, uint64_t slot);
void popReturn(GuestThread_s& thread, uint64_t slot);

// Frame 0, the access, then the return addresses, innermost first.
void shadowBacktrace(const GuestThread_s& thread, std::vector<uint64_t>& addresses);
