#include "memory_callback.h"

#include <sched.h>

#include <atomic>
#include <mutex>
#include <new>

#include "access_variables.h"
#include "atomic_addresses.h"
#include "frames.h"
#include "guest_threads.h"
#include "hold_choice.h"
#include "in_flight.h"
#include "instructions.h"
#include "race_ledger.h"
#include "registration.h"
#include "settings.h"

namespace {

// Longer than a hold and a meeting's wait for it.
const uint64_t kMaxStopWaitNs = 3000000000;

std::atomic<uint64_t> g_delivered{0};
std::atomic<bool> g_stopping{false};
std::atomic<int> g_underWay{0};

struct Access_s {
    const GuestInstruction_s& instruction;
    uint64_t address;  // where it is delivered: that of the access it met, if any
    uint64_t size;
    bool isWrite;
};

// Counted as under way before the flag is read again, so that stopDeliveries
// either sees it or it sees the stop.
bool beginDelivery() {
    g_underWay.fetch_add(1, std::memory_order_seq_cst);
    if (!g_stopping.load(std::memory_order_seq_cst)) return true;
    g_underWay.fetch_sub(1, std::memory_order_release);
    return false;
}

void endDelivery() { g_underWay.fetch_sub(1, std::memory_order_release); }

void callBefore(GuestThread_s& thread, const Access_s& access, const Variable_s& variable,
                const InFlight_s* met) {
    g_delivered.fetch_add(1, std::memory_order_relaxed);
    MemoryAccessCallback before = beforeCallback(access.isWrite);
    if (before == nullptr) return;
    thread.delivering = &access.instruction;
    thread.deliveringWrite = access.isWrite;
    thread.met = met;
    thread.describedMet = false;
    before(thread.tid, access.address, static_cast<uint32_t>(access.size), variable,
           locationOf(access.instruction));
    thread.delivering = nullptr;
    thread.met = nullptr;
}

void callAfter(GuestThread_s& thread, const Access_s& access, const Variable_s& variable) {
    MemoryAccessCallback after = afterCallback(access.isWrite);
    if (after != nullptr)
        after(thread.tid, access.address, static_cast<uint32_t>(access.size), variable,
              locationOf(access.instruction));
}

// The tool's before- and after-calls are made under one lock, with the
// race ledger's admission of the meeting a before-call may report: the ledger
// so admits meetings in the order the tool sees them, and a chosen access
// that finds another pending in the tool counts as meeting it, whether that
// one's address is withdrawn yet or not. The tool takes a lock of its own
// around every callback, so this one adds no wait of its own.
std::mutex g_toolCalls;

bool admitted(GuestThread_s& thread, const Access_s& access, const InFlight_s* met, Race_s*& race) {
    if (met == nullptr) met = pendingInToolAt(access.address, access.size, thread.tid);
    return met == nullptr || meetingWanted(*met, access.instruction, race);
}

// The access in flight from before its before-call until after its
// after-call, so that whichever of two meeting accesses reaches the tool
// first, the other finds it pending there.
void deliver(GuestThread_s& thread, const Access_s& access, const Variable_s& variable, const InFlight_s* met,
             uint64_t holdNs) {
    if (!beginDelivery()) return;
    InFlight_s* flight = publishInFlight(access.address, access.size, access.isWrite, thread.tid,
                                         &access.instruction, variable);
    if (flight == nullptr) {
        endDelivery();
        return;
    }
    bool delivered = false;
    {
        std::lock_guard<std::mutex> guard(g_toolCalls);
        Race_s* race = nullptr;
        delivered = admitted(thread, access, met, race);
        if (delivered) {
            flight->toolAddress = access.address;
            callBefore(thread, access, variable, met);
        }
        meetingEnded(race);
    }
    if (delivered && holdNs != 0) holdFor(thread, holdNs);
    withdrawInFlight(flight);
    if (delivered) {
        std::lock_guard<std::mutex> guard(g_toolCalls);
        callAfter(thread, access, variable);
        flight->toolAddress = 0;
    }
    releaseInFlight(flight);
    endDelivery();
}

// An access the debug information shows atomic is one, and so are the
// others at its address from then on.
bool atomicAccess(const GuestInstruction_s& instruction, uint64_t address, uint64_t size) {
    if (touchedByAtomics(address, size)) return true;
    if (!sourceOf(instruction).atomicCode) return false;
    markAtomic(address, size);
    return true;
}

void holdWrite(GuestThread_s& thread, const GuestInstruction_s& instruction, uint64_t address,
               uint64_t size) {
    if (atomicAccess(instruction, address, size)) return;
    uint64_t ns = holdLength(thread);
    if (ns == 0) return;
    bool atomic = false;
    Variable_s variable = variableAt(address, size, atomic);
    if (!atomic) deliver(thread, Access_s{instruction, address, size, true}, variable, nullptr, ns);
}

void meet(GuestThread_s& thread, InFlight_s& met, const Access_s& access) {
    if (atomicAccess(access.instruction, access.address, access.size)) return;
    bool atomic = false;
    Variable_s variable = variableAt(access.address, access.size, atomic);
    if (!atomic) deliver(thread, access, variable, &met, 0);
}

}  // namespace

namespace {

__attribute__((noinline)) void keepCallStack(const GuestInstruction_s& instruction,
                                             qemu_plugin_meminfo_t info, uint64_t address) {
    GuestThread_s& thread = currentThread();
    if (instruction.ret)
        popReturn(thread, address);
    else if (qemu_plugin_mem_is_store(info))
        pushCall(thread, instruction.next, address);
}

// Without asking QEMU where the decoder knows, for the common path only:
// what is delivered asks, so that no report rests on the decoder or on how
// QEMU reads the registration's flags.
bool isStore(const GuestInstruction_s& instruction, qemu_plugin_meminfo_t info) {
    if (instruction.accesses != Accesses::either) return instruction.accesses == Accesses::stores;
    return qemu_plugin_mem_is_store(info);
}

uint64_t sizeOf(qemu_plugin_meminfo_t info) { return uint64_t{1} << qemu_plugin_mem_size_shift(info); }

__attribute__((noinline)) void markAtomicAccess(const GuestInstruction_s& instruction,
                                                qemu_plugin_meminfo_t info, uint64_t address) {
    if (!instruction.ownStack) markAtomic(address, sizeOf(info));
}

// True when the access met one in flight, delivered or not.
__attribute__((noinline)) bool meetInFlight(GuestThread_s& thread, const GuestInstruction_s& instruction,
                                            qemu_plugin_meminfo_t info, uint64_t address) {
    uint64_t size = sizeOf(info);
    if (!g_started || !mayMeetInFlight(address, size)) return false;
    bool isWrite = qemu_plugin_mem_is_store(info);
    uint64_t metAddress = 0;
    InFlight_s* met = joinMeeting(address, size, isWrite, thread.tid, metAddress);
    if (met == nullptr) return false;
    meet(thread, *met, Access_s{instruction, metAddress, size, isWrite});
    leaveMeeting(met);
    return true;
}

__attribute__((noinline)) void considerHolding(GuestThread_s& thread, GuestInstruction_s& instruction,
                                               qemu_plugin_meminfo_t info, uint64_t address) {
    // A write to the thread's own stack (a local through a frame pointer) is
    // not held, as the runtime holds none; others' accesses there still meet.
    if (g_started && qemu_plugin_mem_is_store(info) && !onOwnStack(thread, address) &&
        choosesWrite(thread, instruction))
        holdWrite(thread, instruction, address, sizeOf(info));
}

}  // namespace

// The common path, kept short: most accesses are plain, in no meeting, and
// passed over.
void onMemoryAccess(unsigned int, qemu_plugin_meminfo_t info, uint64_t address, void* userdata) {
    GuestInstruction_s& instruction = *static_cast<GuestInstruction_s*>(userdata);
    switch (instruction.role) {
        case Role::ignored:
            return;
        case Role::callOrReturn:
            keepCallStack(instruction, info, address);
            return;
        case Role::atomic:
            markAtomicAccess(instruction, info, address);
            return;
        default:
            break;
    }
    GuestThread_s& thread = currentThread();
    if (anyInFlight() && meetInFlight(thread, instruction, info, address)) return;
    if (instruction.role == Role::meetOnly || !isStore(instruction, info)) {
        passAccess(thread);
        return;
    }
    if (!passesOver(thread, instruction)) considerHolding(thread, instruction, info, address);
}

// The forking thread, in guest code, holds no delivery lock; another may
// have, and the child has no such thread.
void forgetToolCalls() { new (&g_toolCalls) std::mutex(); }

uint64_t deliveredAccesses() { return g_delivered.load(std::memory_order_relaxed); }

void stopDeliveries() {
    g_stopping.store(true, std::memory_order_seq_cst);
    uint64_t start = monotonicNs();
    while (g_underWay.load(std::memory_order_acquire) != 0 && monotonicNs() - start < kMaxStopWaitNs)
        sched_yield();
}
