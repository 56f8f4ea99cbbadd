#include "memory_callback.h"

#include <sched.h>

#include <atomic>

#include "atomic_addresses.h"
#include "frames.h"
#include "guest_threads.h"
#include "in_flight.h"
#include "instructions.h"
#include "race_ledger.h"
#include "registration.h"
#include "hold_choice.h"
#include "settings.h"
#include "access_variables.h"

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

// The access in flight from before its before-call until after its
// after-call, so that whichever of two meeting accesses reaches the tool
// first, the other finds it pending there.
void deliver(GuestThread_s& thread, const Access_s& access, const Variable_s& variable, const InFlight_s* met,
             uint64_t holdNs) {
    if (!beginDelivery()) return;
    InFlight_s* flight = publishInFlight(access.address, access.size, access.isWrite, thread.tid,
                                         &access.instruction, variable);
    if (flight != nullptr) {
        callBefore(thread, access, variable, met);
        if (holdNs != 0) holdFor(thread, holdNs);
        withdrawInFlight(flight);
        callAfter(thread, access, variable);
        releaseInFlight(flight);
    }
    endDelivery();
}

void holdWrite(GuestThread_s& thread, const GuestInstruction_s& instruction, uint64_t address,
               uint64_t size) {
    if (touchedByAtomics(address, size)) return;
    uint64_t ns = holdLength(thread);
    if (ns == 0) return;
    bool atomic = false;
    Variable_s variable = variableAt(address, size, atomic);
    if (!atomic) deliver(thread, Access_s{instruction, address, size, true}, variable, nullptr, ns);
}

void meet(GuestThread_s& thread, InFlight_s& met, const Access_s& access) {
    if (touchedByAtomics(access.address, access.size)) return;
    bool atomic = false;
    Variable_s variable = variableAt(access.address, access.size, atomic);
    Race_s* race = nullptr;
    if (atomic || !meetingWanted(met, access.instruction, access.isWrite, race)) return;
    deliver(thread, access, variable, &met, 0);
    meetingEnded(race);
}

}  // namespace

void onMemoryAccess(unsigned int, qemu_plugin_meminfo_t info, uint64_t address, void* userdata) {
    GuestInstruction_s& instruction = *static_cast<GuestInstruction_s*>(userdata);
    bool isWrite = qemu_plugin_mem_is_store(info);
    GuestThread_s& thread = currentThread();
    if (instruction.call) {
        if (isWrite) pushCall(thread, instruction.next, address);
        return;
    }
    if (instruction.ret) {
        popReturn(thread, address);
        return;
    }
    if (!g_started) return;
    uint64_t size = uint64_t{1} << qemu_plugin_mem_size_shift(info);
    if (instruction.atomic) {
        if (!instruction.ownStack) markAtomic(address, size);
        return;
    }
    if (!instruction.inScope || instruction.threadLocal) return;
    if (anyInFlight() && mayMeetInFlight(address, size)) {
        uint64_t metAddress = 0;
        if (InFlight_s* met = joinMeeting(address, size, isWrite, thread.tid, metAddress)) {
            meet(thread, *met, Access_s{instruction, metAddress, size, isWrite});
            leaveMeeting(met);
            return;
        }
    }
    if (!isWrite || instruction.ownStack) {
        passAccess(thread);
        return;
    }
    if (choosesWrite(thread, instruction)) holdWrite(thread, instruction, address, size);
}

uint64_t deliveredAccesses() { return g_delivered.load(std::memory_order_relaxed); }

void stopDeliveries() {
    g_stopping.store(true, std::memory_order_seq_cst);
    uint64_t start = monotonicNs();
    while (g_underWay.load(std::memory_order_acquire) != 0 && monotonicNs() - start < kMaxStopWaitNs)
        sched_yield();
}
